#!/usr/bin/env bash
# Sets up, builds and runs every test: once in a normal build, once with
# AddressSanitizer and UndefinedBehaviorSanitizer, then the Windows build's
# under Wine, then the arm64 (Raspberry Pi OS) build's under qemu-user.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
bash scripts/setup.sh
# What only the tests need, before the build: the build looks for node and
# Python's WebSocket client to decide which tests it makes.
bash scripts/setup-tests.sh
# QUORVEL_JOBS caps the parallel builds and tests (default: every core).
jobs="${QUORVEL_JOBS:-$(nproc)}"

echo "== normal build =="
# The tests and benchmarks on, also in a folder scripts/run.sh made without them.
bash scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_WERROR=ON -DQUORVEL_TESTS=ON -DQUORVEL_BENCH=ON
(cd build && ctest --output-on-failure --parallel "$jobs" --timeout 300)

echo "== address and undefined-behaviour sanitizers =="
bash scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DQUORVEL_SANITIZE=address,undefined -DQUORVEL_TESTS=ON -DQUORVEL_BENCH=OFF -DQUORVEL_WERROR=ON
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$here/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
(cd build-asan && ctest --output-on-failure --parallel "$jobs" --timeout 600)

# The Windows build, cross-compiled, its tests under wine64, the packages and
# the program end to end under Wine (it uses the normal build's TUIO sender).
echo "== Windows build and tests under Wine =="
QUORVEL_LINUX_BUILD="$here/build" bash scripts/test-windows.sh

# The arm64 build, cross-compiled, its tests under qemu-user, and its
# packages installed and run in an emulated Debian 12 arm64 root.
echo "== arm64 build and tests under qemu =="
bash scripts/test-arm64.sh
