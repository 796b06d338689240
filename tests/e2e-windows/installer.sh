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
wine="$(dpkg -L wine64 | grep -E '/wine64$' | head -n 1)"
work="$(mktemp -d /tmp/quorvel-installer.XXXXXX)"
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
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
# The web folder as the Debian package has it: package.json and every file it
# lists, in the installed folder and in the zip; the zip has the licence too.
src="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
zipped="$(unzip -Z1 "$win/quorvel-windows.zip")"
for f in package.json $(sed -n '/"files": \[/,/\]/s/^ *"\([^"]*\)",\{0,1\}$/\1/p' "$src/web/package.json"); do
  cmp -s "$src/web/$f" "$dir/web/$f" || fail "web/$f was not installed as it is in the source"
  printf '%s\n' "$zipped" | grep -qx "Quorvel/web/$f" || fail "the zip lacks web/$f"
done
printf '%s\n' "$zipped" | grep -qx "Quorvel/LICENSE.txt" || fail "the zip lacks LICENSE.txt"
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
echo "installer: installed, checked and uninstalled under Wine"
