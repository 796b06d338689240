#!/usr/bin/env bash
# Retakes the Windows window's screenshots in this folder, under wine64 on
# Xvfb: take_windows_screenshots.sh [BUILD_DIR (default build-windows)]
# Needs root (for the private network namespace), xvfb-run and the Windows
# build (scripts/build-windows.sh).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$(cd "${1:-$here/../../build-windows}" && pwd)"
cmake --build "$build" --target take_windows_screenshots
wine="$(dpkg -L wine64 | grep -E '/wine64$' | head -n 1)"
export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  "$wine" wineboot --init >/dev/null 2>&1 || true
  "$(dirname "$wine")/wineserver64" -w
fi
# No window manager runs on Xvfb: Wine draws the window's frame itself.
"$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1
out="$("$wine" winepath -w "$here" 2>/dev/null | tr -d '\r')"
# Wine's services of the steps above know no display: they must be gone
# before the window starts on Xvfb.
"$(dirname "$wine")/wineserver64" -w
unshare -n sh -c "ip link set lo up && xvfb-run -a -s '-screen 0 1280x800x24' \
  '$wine' '$build/take_windows_screenshots.exe' '$out'"
