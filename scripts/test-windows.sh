#!/usr/bin/env bash
# Sets up, builds and runs the Windows tests under wine64.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# What the tests need (Wine, Xvfb, the browser and node packages the
# end-to-end tests use): first, since the line below needs xvfb-run.
if [ -z "${QUORVEL_TEST_WINDOWS_XVFB:-}" ]; then bash "$here/scripts/setup-tests.sh" --windows; fi
# The window's tests need a display, and Wine's services, which the first
# program in the prefix starts, keep the display they started with: the
# whole run goes on one Xvfb display when there is none.
if [ -z "${DISPLAY:-}" ] && [ -z "${QUORVEL_TEST_WINDOWS_XVFB:-}" ]; then
  export QUORVEL_TEST_WINDOWS_XVFB=1
  exec xvfb-run -a -s '-screen 0 1280x800x24' bash "$0" "$@"
fi
cd "$here"
dir="${QUORVEL_WINDOWS_BUILD:-$here/build-windows}"
bash scripts/setup-windows.sh
bash scripts/build-windows.sh -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_WERROR=ON

# One Wine prefix for all the tests, made before the first of them: making
# it takes a while, and tests running at once must not each start one.
wine="$(dpkg -L wine64 | grep -E '/wine64$' | head -n 1)"
wineserver="$(dirname "$wine")/wineserver64"
export WINEPREFIX="$dir/wineprefix"
. cmake/wine-environment.sh
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "test-windows: creating the Wine prefix in $WINEPREFIX"
  "$wine" wineboot --init >/dev/null 2>&1 || true
  "$wineserver" -w
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "test-windows: the Wine prefix could not be made" >&2
    exit 1
  fi
fi

# A wineserver kept alive for the whole run, so the tests do not each start
# and stop one; stopped again on every way out.
"$wineserver" -p
trap '"$wineserver" -k >/dev/null 2>&1 || true' EXIT
# Wine's service processes, started here with no terminal or pipe of the
# tests, so each test only runs its own program.
"$wine" wineboot </dev/null >/dev/null 2>&1 || true
(cd "$dir" && ctest --output-on-failure --parallel "${QUORVEL_JOBS:-$(nproc)}" --timeout 300)
# The prefix is copied by the steps below: its wineserver must be gone.
"$wineserver" -k >/dev/null 2>&1 || true
"$wineserver" -w

# The window's DPI test once more, in a copy of the prefix whose screen
# starts at 192 DPI (Wine's LogPixels): it holds whatever DPI the machine
# starts at.
echo "== The window's DPI test, starting at 192 DPI =="
dpi_work="$(mktemp -d /tmp/quorvel-dpi.XXXXXX)"
cp -a "$WINEPREFIX" "$dpi_work/prefix"
status=0
(
  export WINEPREFIX="$dpi_work/prefix"
  "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 192 /f >/dev/null 2>&1
  "$wine" reg add 'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts' \
    /v LogPixels /t REG_DWORD /d 192 /f >/dev/null 2>&1
  bash cmake/run-under-wine.sh "$wine" "$WINEPREFIX" "$dir/tests/window/window_windows_tests.exe" \
    --gtest_filter='Win32Window.AChangeOfDpiLaysTheWindowOutAgainInsideTheWorkArea'
) || status=$?
WINEPREFIX="$dpi_work/prefix" "$wineserver" -k >/dev/null 2>&1 || true
WINEPREFIX="$dpi_work/prefix" "$wineserver" -w
rm -rf "$dpi_work"
if [ "$status" -ne 0 ]; then exit "$status"; fi

# The installer, run silently in a copy of the prefix: it puts the program,
# the web folder and the Start-menu entry in place, and its uninstaller
# takes them away again.
echo "== Windows installer under Wine =="
bash tests/e2e-windows/installer.sh "$dir"

# The program end to end, under Wine in a network namespace of its own; it
# drives the program with the Linux build's TUIO sender (scripts/test.sh
# builds that first). 77: it cannot run here, and says why.
echo "== Windows program end to end under Wine =="
status=0
bash tests/e2e-windows/run.sh "$dir" "${QUORVEL_LINUX_BUILD:-$here/build}" || status=$?
if [ "$status" -ne 0 ] && [ "$status" -ne 77 ]; then exit "$status"; fi
