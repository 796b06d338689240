#!/usr/bin/env bash
# Sets up, builds and runs the tests of the arm64 (Raspberry Pi OS) build
# under qemu-user: the unit tests and the program end to end (ctest, with
# the cases tests/CMakeLists.txt leaves out under emulation), the byte order
# and alignment cases once more with the sanitizers, then the arm64 packages
# installed, run and purged in an emulated Debian 12 arm64 root.
#   scripts/test-arm64.sh [--armhf]
# --armhf does the same for 32-bit Raspberry Pi OS.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
arch_option=() arch=arm64 dir="${QUORVEL_ARM64_BUILD:-$here/build-arm64}"
if [ "${1:-}" = --armhf ]; then
  arch_option=(--armhf) arch=armhf dir="${QUORVEL_ARMHF_BUILD:-$here/build-armhf}"
fi
jobs="${QUORVEL_JOBS:-$(nproc)}"
bash scripts/setup-arm64.sh "${arch_option[@]}"
sysroot="$dir/sysroot"

# An arm program the tests start (node starts the program, the program its
# window) runs under qemu through binfmt_misc: qemu takes its libraries from
# the sysroot, and Qt its plugins.
export QEMU_LD_PREFIX="$sysroot"
for plugins in "$sysroot"/usr/lib/*/qt6/plugins; do
  if [ -d "$plugins" ]; then export QT_PLUGIN_PATH="$plugins"; fi
done

echo "== $arch build, its tests under qemu =="
start=$SECONDS
bash scripts/build-arm64.sh "${arch_option[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_WERROR=ON
built=$SECONDS
(cd "$dir/build" && ctest --output-on-failure --parallel "$jobs" --timeout 600)
echo "test-arm64: built in $((built - start)) s, tested in $((SECONDS - built)) s"

# Byte order and alignment: the TUIO decoder's tests (the malformed-packet
# tables among them) and the fuzz corpus once more, built with
# AddressSanitizer and UndefinedBehaviorSanitizer (Debian's arm runtimes of
# both, libasan8 and libubsan1, run under qemu). LeakSanitizer stops the
# world with ptrace, which qemu-user does not give it: leaks are looked for
# in the amd64 sanitizer build only.
#
# armhf's code is Thumb-2 by default, whose function addresses have their
# lowest bit set, and UBSan takes each reference to a function for a
# misaligned one: that tree is built as ARM code (-marm) instead.
echo "== $arch with address and undefined-behaviour sanitizers: TUIO decoding under qemu =="
start=$SECONDS
asan_flags=()
if [ "$arch" = armhf ]; then asan_flags=(-DCMAKE_C_FLAGS=-marm -DCMAKE_CXX_FLAGS=-marm); fi
QUORVEL_ARM64_TREE=build-asan QUORVEL_ARM64_PACKAGES=0 QUORVEL_ARM64_TARGETS="tuio_tests tuio_corpus_replay" \
  bash scripts/build-arm64.sh "${arch_option[@]}" -DCMAKE_BUILD_TYPE=Debug \
  -DQUORVEL_SANITIZE=address,undefined -DQUORVEL_WERROR=ON "${asan_flags[@]}"
(
  export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:strict_string_checks=1"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  cd "$dir/build-asan" && ctest --output-on-failure --parallel "$jobs" --timeout 600 -R '^tuio\.'
)
echo "test-arm64: sanitizer build and tests in $((SECONDS - start)) s"

# The packages, each installed, run and purged in a copy of the emulated
# Debian 12 root. 77: it cannot run here, and says why.
echo "== $arch packages in an emulated Debian 12 $arch root =="
export NODE_PATH="$here/tests/node/node_modules"
for deb in "$dir"/quorvel-headless_*_"$arch".deb "$dir"/quorvel_*_"$arch".deb; do
  status=0
  sh tests/package/arm_package_test.sh "$dir/root" "$deb" "$here" "$(command -v node)" || status=$?
  if [ "$status" -ne 0 ] && [ "$status" -ne 77 ]; then exit "$status"; fi
done
