#!/usr/bin/env bash
# The end-to-end tests of the Windows program: build-windows/quorvel.exe
# under wine64 on an Xvfb display, in a network namespace of its own (only
# loopback up), driven from Linux by the TUIO sender of the Linux build,
# WebSocket clients and a headless Chromium, as on Linux.
#   run.sh WINDOWS_BUILD_DIR LINUX_BUILD_DIR
# Wine gets a copy of the build's prefix and its own wineserver started
# inside the namespace: Wine's sockets are made by the wineserver, so one
# outside would put the program's ports on the host's loopback.
# Exits 77 with the reason when the tests cannot run here.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
win="$(cd "$1" && pwd)"; linux="$(cd "$2" && pwd)"
skip() { echo "e2e-windows: SKIPPED: $*"; exit 77; }

wine="$(dpkg -L wine64 2>/dev/null | grep -E '/wine64$' | head -n 1)"
[ -x "$wine" ] || skip "wine64 is not installed"
[ -f "$win/quorvel.exe" ] || skip "no $win/quorvel.exe (scripts/build-windows.sh)"
[ -f "$win/window_probe.exe" ] || skip "no $win/window_probe.exe"
[ -x "$linux/quorvel-tuio-send" ] || skip "no $linux/quorvel-tuio-send (the Linux build: scripts/build.sh build)"
[ -f "$win/wineprefix/system.reg" ] || skip "no Wine prefix in $win/wineprefix (scripts/test-windows.sh makes it)"
[ "$(id -u)" -eq 0 ] || skip "the program runs in a network namespace (unshare -n), which needs root"
unshare -n true 2>/dev/null || skip "unshare -n is not permitted here"
command -v xvfb-run >/dev/null 2>&1 || skip "xvfb-run (xvfb) is not installed"
[ -d "$root/tests/node/node_modules/ws" ] || skip "node packages missing in tests/node: run scripts/setup-tests.sh"

work="$(mktemp -d /tmp/quorvel-e2e-windows.XXXXXX)"
trap 'rm -rf "$work"' EXIT
cp -a "$win/wineprefix" "$work/prefix"

export WINEPREFIX="$work/prefix"
. "$root/cmake/wine-environment.sh"
export QUORVEL_WINE="$wine" QUORVEL_WINESERVER="$(dirname "$wine")/wineserver64"
export QUORVEL_EXE="$win/quorvel.exe" QUORVEL_PROBE="$win/window_probe.exe"
export QUORVEL_BIN="$here/wine-quorvel.sh" QUORVEL_TUIO_SEND="$linux/quorvel-tuio-send"
# The Windows sender, where the build has one.
[ -f "$win/quorvel-tuio-send.exe" ] && export QUORVEL_WIN_SENDER="$win/quorvel-tuio-send.exe"
export QUORVEL_WEB="$root/web" NODE_PATH="$root/tests/node/node_modules" CHROMIUM=/usr/bin/chromium
export E2E_OUT="$work"

# Inside: loopback up, a display, the prefix's wineserver and services
# started once (bounded: they must not hold the tests up), then the tests.
unshare -n bash -c '
  set -u
  ip link set lo up
  exec xvfb-run -a -s "-screen 0 1280x800x24" bash -c "
    \"\$QUORVEL_WINESERVER\" -p
    timeout 120 \"\$QUORVEL_WINE\" wineboot </dev/null >/dev/null 2>&1
    status=0
    for t in \"$0\"/windows.test.js \"$0\"/command_line.test.js \"$0\"/second_start.test.js \"$0\"/sender.test.js \"$0\"/endpoints.test.js \"$0\"/../e2e/browser_demo.test.js \"$0\"/../e2e/page_server.test.js; do
      echo \"e2e-windows: \$(basename \"\$t\")\"
      node --test --test-reporter=spec \"\$t\" || status=1
    done
    \"\$QUORVEL_WINESERVER\" -k >/dev/null 2>&1
    exit \$status"
' "$here"
