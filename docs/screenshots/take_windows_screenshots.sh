#!/usr/bin/env bash
# Retakes the Windows window's screenshots in this folder, under wine64 on
# Xvfb: take_windows_screenshots.sh [BUILD_DIR (default build-windows)]
# At 96 DPI (windows-basic-view.png, windows-advanced-view.png), then at 144
# and 192 DPI (...-144dpi.png, ...-192dpi.png) on a screen as much larger,
# set through Wine's LogPixels value in a copy of the build's prefix.
# Needs root (for the private network namespace), xvfb-run and the Windows
# build (scripts/build-windows.sh).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$(cd "${1:-$here/../../build-windows}" && pwd)"
cmake --build "$build" --target take_windows_screenshots
wine="$(dpkg -L wine64 | grep -E '/wine64$' | head -n 1)"
work="$(mktemp -d /tmp/quorvel-screenshots.XXXXXX)"
trap 'rm -rf "$work"' EXIT
if [ ! -f "$build/wineprefix/system.reg" ]; then
  WINEPREFIX="$build/wineprefix" "$wine" wineboot --init >/dev/null 2>&1 || true
  WINEPREFIX="$build/wineprefix" "$(dirname "$wine")/wineserver64" -w
fi
cp -a "$build/wineprefix" "$work/prefix"
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# No window manager runs on Xvfb: Wine draws the window's frame itself.
"$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1
out="$("$wine" winepath -w "$here" 2>/dev/null | tr -d '\r')"
for dpi in 96 144 192; do
  "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
  "$wine" reg add 'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts' \
    /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
  suffix=""
  [ "$dpi" = 96 ] || suffix="${dpi}dpi"
  screen="$((1280 * dpi / 96))x$((800 * dpi / 96))x24"
  # Wine's services of the steps above know no display: they must be gone
  # before the window starts on Xvfb.
  "$(dirname "$wine")/wineserver64" -w
  unshare -n sh -c "ip link set lo up && xvfb-run -a -s '-screen 0 $screen' \
    '$wine' '$build/take_windows_screenshots.exe' '$out' $suffix"
done
