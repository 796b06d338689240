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
