#!/bin/sh
# Runs one arm program under qemu-user for ctest: the arm builds'
# CMAKE_CROSSCOMPILING_EMULATOR (cmake/toolchain-arm64.cmake), so the tests
# and their listing for gtest_discover_tests go through it.
#   run-under-qemu.sh QEMU SYSROOT PROGRAM [arguments...]
# QEMU_LD_PREFIX names the sysroot to qemu, and stays set for what the
# program starts: an arm program it starts runs under qemu too, through the
# kernel's binfmt_misc entry that scripts/setup-arm64.sh makes, with the
# same libraries. scripts/test-arm64.sh sets the same for the programs the
# end-to-end tests start from node.
qemu="$1" sysroot="$2"
shift 2
if ! command -v "$qemu" >/dev/null 2>&1; then
    echo "run-under-qemu: no $qemu (scripts/setup-arm64.sh installs qemu-user-static)" >&2
    exit 1
fi
QEMU_LD_PREFIX="$sysroot"
export QEMU_LD_PREFIX
# Qt would look for its plugins (the offscreen platform the window's tests
# use) where qemu does not lead it: named here.
for plugins in "$sysroot"/usr/lib/*/qt6/plugins; do
    if [ -d "$plugins" ] && [ -z "${QT_PLUGIN_PATH:-}" ]; then
        QT_PLUGIN_PATH="$plugins"
        export QT_PLUGIN_PATH
    fi
done
exec "$qemu" "$@"
