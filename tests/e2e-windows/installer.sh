#!/usr/bin/env bash
# Runs the NSIS installer silently under wine64 in a copy of the build's
# prefix, checks what it installed, then runs the uninstaller and checks
# that everything is gone again.
#   installer.sh WINDOWS_BUILD_DIR
set -euo pipefail
win="$(cd "$1" && pwd)"
setup="$(ls "$win"/quorvel-*-setup.exe 2>/dev/null | head -n 1)"
if [ -z "$setup" ]; then
  echo "installer: SKIPPED: no installer in $win (scripts/build-windows.sh)"
  exit 0
fi
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
wine="$(dpkg -L wine64 | grep -E '/wine64$' | head -n 1)"
work="$(mktemp -d /tmp/quorvel-installer.XXXXXX)"
export WINEPREFIX="$work/prefix"
. "$root/cmake/wine-environment.sh"
# The desktop's menu and icon folders of this run: Wine must write nothing
# there (cmake/wine-environment.sh), and if it did, nothing would reach the
# user's own.
xdg="$work/xdg"
export XDG_DATA_HOME="$xdg/data" XDG_CONFIG_HOME="$xdg/config"
trap '"$(dirname "$wine")/wineserver64" -k >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
cp -a "$win/wineprefix" "$WINEPREFIX"

fail() { echo "installer: FAILED: $*" >&2; exit 1; }
dir="$WINEPREFIX/drive_c/Program Files/Quorvel"
menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Quorvel"
# /S: silent; wine returns when the installer has ended.
"$wine" "$setup" /S </dev/null >/dev/null 2>&1 || fail "the installer failed"
for f in quorvel.exe README.txt uninstall.exe web/quorvel-touch.js web/demo.html; do
  [ -f "$dir/$f" ] || fail "$f was not installed in Program Files\\Quorvel"
done
cmp -s "$dir/quorvel.exe" "$win/quorvel.exe" || fail "the installed quorvel.exe is not the build's"
[ -f "$menu/Quorvel.lnk" ] || fail "no Start-menu entry"
[ -f "$menu/Uninstall Quorvel.lnk" ] || fail "no Start-menu entry for the uninstaller"

# The uninstaller copies itself away and runs from there: wait for every
# process of the prefix to end (bounded), not only for the one started.
"$wine" "$dir/uninstall.exe" /S </dev/null >/dev/null 2>&1 || fail "the uninstaller failed"
timeout 120 "$(dirname "$wine")/wineserver64" -w || fail "the uninstaller did not end"
for f in quorvel.exe README.txt web; do
  [ ! -e "$dir/$f" ] || fail "$f is still there after uninstalling"
done
[ ! -e "$menu" ] || fail "the Start-menu folder is still there after uninstalling"
written=""
if [ -d "$xdg" ]; then written="$(find "$xdg" -type f | head -n 5)"; fi
[ -z "$written" ] || fail "Wine wrote desktop menu entries: $written"
echo "installer: installed, checked and uninstalled under Wine"
