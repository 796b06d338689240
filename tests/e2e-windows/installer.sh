#!/usr/bin/env bash
# The Windows packages, made again from the build tree and installed under
# wine64 in a scratch copy of the build's prefix:
# - signed with a throw-away self-signed certificate made here, the program,
#   the uninstaller and the installer carry valid signatures; made without
#   one they carry none, and one line says so;
# - the zip and the installer ship the stripped program;
# - an older version is installed and started twice, with a copy from an
#   unpacked zip beside it; this version, installed silently over it, closes
#   the two installed instances, replaces the files and the uninstall key
#   (version, publisher, size) and leaves the zip's copy running;
# - the option to start with Windows (/AUTOSTART=1 and =0 silently, kept
#   by an install without it) writes and removes the user's Run value, as
#   quorvel.exe --autostart does;
# - the uninstaller, with the program running, closes it and takes
#   everything away again, the start with Windows too;
# - Wine writes nothing into the desktop's menu folders.
#   installer.sh WINDOWS_BUILD_DIR
set -euo pipefail
win="$(cd "$1" && pwd)"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
if [ ! -f "$win/quorvel.exe" ] || [ ! -f "$win/generated/quorvel_version.nsh" ]; then
  echo "installer: SKIPPED: no Windows build in $win (scripts/build-windows.sh)"
  exit 0
fi
wine="$(dpkg -L wine64 | grep -E '/wine64$' | head -n 1)"
wineserver="$(dirname "$wine")/wineserver64"
work="$(mktemp -d /tmp/quorvel-installer.XXXXXX)"
export WINEPREFIX="$work/prefix"
. "$root/cmake/wine-environment.sh"
# The desktop's menu and icon folders of this run: Wine must write nothing
# there (cmake/wine-environment.sh), and if it did, nothing would reach the
# user's own.
xdg="$work/xdg"
export XDG_DATA_HOME="$xdg/data" XDG_CONFIG_HOME="$xdg/config"
trap '"$wineserver" -k >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
cp -a "$win/wineprefix" "$WINEPREFIX"

fail() { echo "installer: FAILED: $*" >&2; exit 1; }
fact() { sed -n "s/^!define $1 \"\\([^\"]*\\)\"\$/\\1/p" "$win/generated/quorvel_version.nsh"; }
version="$(fact VERSION)"
publisher="$(fact PUBLISHER)"
dir="$WINEPREFIX/drive_c/Program Files/Quorvel"
menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Quorvel"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorvel'

# A value of the uninstall key, as `reg query` prints it.
regValue() {
  "$wine" reg query "$key" /v "$1" </dev/null 2>/dev/null | tr -d '\r' |
    sed -n "s/^ *$1 *REG_[A-Z_]* *//p"
}
# Starts a program under Wine in the background; its pid in $started.
start() {
  "$wine" "$@" </dev/null >/dev/null 2>&1 &
  started=$!
}
# Waits (bounded) for a process started here to end.
ended() {
  for _ in $(seq 600); do
    kill -0 "$1" 2>/dev/null || { wait "$1" || true; return 0; }
    sleep 0.1
  done
  return 1
}
# Waits until n Quorvel windows exist in the prefix.
windows() {
  for _ in $(seq 600); do
    [ "$("$wine" "$win/window_probe.exe" count </dev/null 2>/dev/null | tr -d '\r')" = "$1" ] && return 0
    sleep 0.1
  done
  return 1
}

# --- the packages, signed and unsigned --------------------------------------------
cert="$work/cert"
mkdir -p "$cert"
head -c 18 /dev/urandom | base64 >"$cert/password"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Quorvel test signing" \
  -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" \
  -keyout "$cert/key.pem" -out "$cert/cert.pem" >/dev/null 2>&1 || fail "no test certificate"
openssl pkcs12 -export -inkey "$cert/key.pem" -in "$cert/cert.pem" -out "$cert/test.p12" \
  -passout "file:$cert/password" || fail "no PKCS#12 file"
signedWith() { osslsigncode verify -CAfile "$cert/cert.pem" -in "$1" >/dev/null 2>&1; }

unsigned="$work/unsigned"
env -u QUORVEL_SIGN_PKCS12 -u QUORVEL_SIGN_PASSWORD_FILE \
  bash "$root/packaging/windows/make-packages.sh" "$win" "$unsigned" >"$work/unsigned.log" 2>&1 ||
  { cat "$work/unsigned.log" >&2; fail "the unsigned packages could not be made"; }
[ "$(grep -c '^make-packages: unsigned' "$work/unsigned.log")" = 1 ] ||
  fail "an unsigned build does not say so in one line: $(cat "$work/unsigned.log")"
! signedWith "$unsigned/quorvel-$version-setup.exe" || fail "the unsigned installer has a signature"

signed="$work/signed"
QUORVEL_SIGN_PKCS12="$cert/test.p12" QUORVEL_SIGN_PASSWORD_FILE="$cert/password" \
  bash "$root/packaging/windows/make-packages.sh" "$win" "$signed" >"$work/signed.log" 2>&1 ||
  { cat "$work/signed.log" >&2; fail "the signed packages could not be made"; }
! grep -qF "$(cat "$cert/password")" "$work/signed.log" || fail "the password shows in the build's output"
setup="$signed/quorvel-$version-setup.exe"
exe="$signed/package/Quorvel/quorvel.exe"
signedWith "$setup" || fail "the installer is not signed"
signedWith "$exe" || fail "the program is not signed"

# The shipped program is the stripped one, in both packages.
x86_64-w64-mingw32-objdump -h "$exe" | grep -q '\.debug_' && fail "the shipped quorvel.exe has debug sections"
[ "$(stat -c %s "$exe")" -lt "$(stat -c %s "$win/quorvel.exe")" ] || fail "the shipped quorvel.exe is not smaller"
unzip -p "$signed/quorvel-windows.zip" Quorvel/quorvel.exe | cmp -s - "$exe" ||
  fail "the zip does not hold the shipped quorvel.exe"

# --- an older version, running ------------------------------------------------------
# The same installer with a lower version and a program file of its own (the
# program with bytes after its image, which Windows ignores), unsigned, as
# earlier releases were.
old="$work/old"
mkdir -p "$old"
cp -a "$unsigned/package/Quorvel" "$old/stage"
printf 'an older build\n' >>"$old/stage/quorvel.exe"
sed -e 's/^!define VERSION ".*"$/!define VERSION "0.9"/' \
    -e 's/^!define VERSION_DOTS ".*"$/!define VERSION_DOTS "0.9.0.0"/' \
    "$win/generated/quorvel_version.nsh" >"$old/version.nsh"
makensis -INPUTCHARSET UTF8 -V2 -DVERSION_FILE="$old/version.nsh" -DSTAGE="$old/stage" \
  -DICON="$root/resources/quorvel.ico" -DOUTFILE="$old/quorvel-0.9-setup.exe" \
  "$root/packaging/windows/quorvel.nsi" >/dev/null || fail "no older installer"

# /S: silent; wine returns when the installer has ended.
"$wine" "$old/quorvel-0.9-setup.exe" /S </dev/null >/dev/null 2>&1 || fail "the older version did not install"
[ "$(regValue DisplayVersion)" = "0.9" ] || fail "the older version's key says $(regValue DisplayVersion)"
cmp -s "$dir/quorvel.exe" "$old/stage/quorvel.exe" || fail "the older quorvel.exe is not installed"

# Two tables on one PC, and a copy from a zip elsewhere, each on ports of
# its own (a second start on the same ports only brings the first one's
# window forward). --manual opens no port, so nothing here collides with
# the machine's own.
mkdir -p "$work/unpacked"
unzip -q "$unsigned/quorvel-windows.zip" -d "$work/unpacked"
start "$dir/quorvel.exe" --manual; first=$started
start "$dir/quorvel.exe" --manual --ws-port 4334 --tuio-port 4333; second=$started
start "$work/unpacked/Quorvel/quorvel.exe" --manual --ws-port 4336 --tuio-port 4335; unpacked=$started
windows 3 || fail "the three programs did not show their windows (count: $("$wine" "$win/window_probe.exe" count </dev/null 2>&1 | tr -d "\r"))"

# --- this version over it --------------------------------------------------------------
"$wine" "$setup" /S </dev/null >/dev/null 2>&1 || fail "the upgrade over the running older version failed"
ended "$first" && ended "$second" || fail "the installer left the running older version running"
kill -0 "$unpacked" 2>/dev/null || fail "the installer closed a copy outside its folder"
for f in quorvel.exe README.txt LICENSE.txt uninstall.exe web/quorvel-touch.js web/demo.html web/paint.html; do
  [ -f "$dir/$f" ] || fail "$f was not installed in Program Files\\Quorvel"
done
cmp -s "$dir/quorvel.exe" "$exe" || fail "the upgrade did not replace quorvel.exe"
cmp -s "$dir/README.txt" "$win/generated/README.txt" || fail "the README.txt installed is not the generated one"
signedWith "$dir/quorvel.exe" || fail "the installed program is not signed"
signedWith "$dir/uninstall.exe" || fail "the uninstaller is not signed"
# The web folder as the Debian package has it: package.json and every file it
# lists, in the installed folder and in the zip; the zip has the licence too.
src="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
zipped="$(unzip -Z1 "$win/quorvel-windows.zip")"
for f in package.json $(sed -n '/"files": \[/,/\]/s/^ *"\([^"]*\)",\{0,1\}$/\1/p' "$src/web/package.json"); do
  cmp -s "$src/web/$f" "$dir/web/$f" || fail "web/$f was not installed as it is in the source"
  printf '%s\n' "$zipped" | grep -qx "Quorvel/web/$f" || fail "the zip lacks web/$f"
done
printf '%s\n' "$zipped" | grep -qx "Quorvel/LICENSE.txt" || fail "the zip lacks LICENSE.txt"
# The TUIO sender and its example scripts, in the folder and the zip.
for f in quorvel-tuio-send.exe $(cd "$src/tools/examples" && ls *.txt | sed 's|^|examples/|'); do
  [ -f "$dir/$f" ] || fail "$f was not installed in Program Files\\Quorvel"
  printf '%s\n' "$zipped" | grep -qx "Quorvel/$f" || fail "the zip lacks $f"
done
x86_64-w64-mingw32-objdump -h "$dir/quorvel-tuio-send.exe" | grep -q '\.debug_' &&
  fail "the shipped quorvel-tuio-send.exe has debug sections"
# Quorvel's own pages, which the program serves, installed and zipped.
for f in "$src"/pages/*; do
  f="$(basename "$f")"
  cmp -s "$src/pages/$f" "$dir/pages/$f" || fail "pages/$f was not installed as it is in the source"
  printf '%s\n' "$zipped" | grep -qx "Quorvel/pages/$f" || fail "the zip lacks pages/$f"
done
[ -f "$menu/Quorvel.lnk" ] || fail "no Start-menu entry"
[ -f "$menu/Quorvel demo.lnk" ] || fail "no Start-menu entry for the demo page"
[ -f "$menu/Uninstall Quorvel.lnk" ] || fail "no Start-menu entry for the uninstaller"

[ "$(regValue DisplayVersion)" = "$version" ] || fail "the key's version is $(regValue DisplayVersion), not $version"
[ "$(regValue Publisher)" = "$publisher" ] || fail "the key's publisher is '$(regValue Publisher)'"
# EstimatedSize: the installed files in KB, as `reg` shows a DWORD (0x...).
size="$(regValue EstimatedSize)"
[ -n "$size" ] || fail "no EstimatedSize in the uninstall key"
files="$(find "$dir" -type f | wc -l)"
bytes="$(find "$dir" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')"
kb=$(( bytes / 1024 ))
[ $(( size )) -ge $(( kb - files )) ] && [ $(( size )) -le $(( kb + files )) ] ||
  fail "EstimatedSize is $(( size )) KB for $kb KB of files"

"$wine" "$win/window_probe.exe" close </dev/null >/dev/null 2>&1
ended "$unpacked" || fail "the unpacked copy did not close"

# --- the start with Windows -------------------------------------------------------------
# The user's Run value, as `reg query` prints it; empty when there is none.
runKey='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
runValue() {
  "$wine" reg query "$runKey" /v Quorvel </dev/null 2>/dev/null | tr -d '\r' |
    sed -n 's/^ *Quorvel *REG_SZ *//p'
}
autostart='"C:\Program Files\Quorvel\quorvel.exe" --minimized'
[ -z "$(runValue)" ] || fail "an install without the option made Quorvel start with Windows: $(runValue)"
"$wine" "$setup" /S /AUTOSTART=1 </dev/null >/dev/null 2>&1 || fail "the install with /AUTOSTART=1 failed"
[ "$(runValue)" = "$autostart" ] || fail "/AUTOSTART=1 wrote the Run value '$(runValue)'"
# Installed again without the switch, it stays as it was; /AUTOSTART=0 takes it away.
"$wine" "$setup" /S </dev/null >/dev/null 2>&1 || fail "the install over the one with /AUTOSTART=1 failed"
[ "$(runValue)" = "$autostart" ] || fail "an install without the switch changed the start with Windows: '$(runValue)'"
"$wine" "$setup" /S /AUTOSTART=0 </dev/null >/dev/null 2>&1 || fail "the install with /AUTOSTART=0 failed"
[ -z "$(runValue)" ] || fail "/AUTOSTART=0 left the Run value '$(runValue)'"
! "$wine" "$setup" /S /AUTOSTART=maybe </dev/null >/dev/null 2>&1 || fail "the installer took /AUTOSTART=maybe"
# The program's own switch writes the same value, and the uninstaller
# (below) removes it.
"$wine" "$dir/quorvel.exe" --autostart on </dev/null >/dev/null 2>&1 || fail "quorvel.exe --autostart on failed"
[ "$(runValue)" = "$autostart" ] || fail "quorvel.exe --autostart on wrote '$(runValue)'"

# --- the uninstaller, with the program running ---------------------------------------
start "$dir/quorvel.exe" --manual; running=$started
windows 1 || fail "the installed program did not show its window"
"$wine" "$dir/uninstall.exe" /S </dev/null >/dev/null 2>&1 || fail "the uninstaller failed"
ended "$running" || fail "the uninstaller left the program running"
# The uninstaller copies itself away and runs from there: wait for every
# process of the prefix to end (bounded), not only for the one started.
timeout 120 "$wineserver" -w || fail "the uninstaller did not end"
for f in quorvel.exe README.txt LICENSE.txt uninstall.exe web pages; do
  [ ! -e "$dir/$f" ] || fail "$f is still there after uninstalling"
done
for f in quorvel-tuio-send.exe examples; do
  [ ! -e "$dir/$f" ] || fail "$f is still there after uninstalling"
done
[ ! -e "$menu" ] || fail "the Start-menu folder is still there after uninstalling"
[ -z "$(regValue DisplayName)" ] || fail "the uninstall key is still there"
[ -z "$(runValue)" ] || fail "the uninstaller left the start with Windows: '$(runValue)'"

written=""
if [ -d "$xdg" ]; then written="$(find "$xdg" -type f | head -n 5)"; fi
[ -z "$written" ] || fail "Wine wrote desktop menu entries: $written"
echo "installer: signed and unsigned packages made; $version installed over a running 0.9, checked and uninstalled under Wine"
