#!/usr/bin/env bash
# Makes the Windows packages from a built tree (scripts/build-windows.sh
# runs it after the build):
#   make-packages.sh BUILD_DIR [OUT_DIR]
# into OUT_DIR (BUILD_DIR when not given):
#   quorvel-windows.zip         the program, the web folder, a README for
#                               Windows users and the licence with the
#                               notices of what the exe holds, the TUIO
#                               sender and its example scripts, to unpack
#                               anywhere
#   quorvel-VERSION-setup.exe   the NSIS installer of the same
# The shipped quorvel.exe is stripped of its debug information (most of its
# size); BUILD_DIR keeps the unstripped program, and quorvel.debug beside it
# holds the debug information the shipped one names (.gnu_debuglink), for
# crash analysis.
#
# Signing: with QUORVEL_SIGN_PKCS12 naming a PKCS#12 file (certificate and
# key) and QUORVEL_SIGN_PASSWORD_FILE a file with its password, the program,
# the uninstaller and the installer are signed with osslsigncode
# (packaging/windows/sign.sh, which also takes QUORVEL_SIGN_TIMESTAMP).
# Without them the packages are unsigned, and one line says so.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "$1" && pwd)"
out="${2:-$build}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
triple=x86_64-w64-mingw32

facts="$build/generated/quorvel_version.nsh"
[ -f "$facts" ] || { echo "make-packages: no $facts (configure and build first)" >&2; exit 1; }
# project()'s version, as the build wrote it for the installer.
version="$(sed -n 's/^!define VERSION "\([^"]*\)"$/\1/p' "$facts")"
[ -n "$version" ] || { echo "make-packages: no version in $facts" >&2; exit 1; }

sign=()
if [ -n "${QUORVEL_SIGN_PKCS12:-}" ]; then
  [ -f "$QUORVEL_SIGN_PKCS12" ] || { echo "make-packages: no certificate file $QUORVEL_SIGN_PKCS12" >&2; exit 1; }
  if [ -z "${QUORVEL_SIGN_PASSWORD_FILE:-}" ] || [ ! -f "$QUORVEL_SIGN_PASSWORD_FILE" ]; then
    echo "make-packages: QUORVEL_SIGN_PASSWORD_FILE must name the file with the certificate's password" >&2
    exit 1
  fi
  command -v osslsigncode >/dev/null || { echo "make-packages: osslsigncode is missing (scripts/setup-windows.sh)" >&2; exit 1; }
  # The address of the publisher's web site, as the build has it.
  QUORVEL_SIGN_URL="$(sed -n 's/^!define SITE_URL "\([^"]*\)"$/\1/p' "$facts")"
  export QUORVEL_SIGN_URL
  sign=(bash "$here/packaging/windows/sign.sh")
  echo "make-packages: signing with $(basename "$QUORVEL_SIGN_PKCS12")"
else
  echo "make-packages: unsigned: no certificate given (QUORVEL_SIGN_PKCS12 and QUORVEL_SIGN_PASSWORD_FILE)"
fi

stage="$out/package/Quorvel"
rm -rf "$out/package"
mkdir -p "$stage/web" "$stage/pages"
"$triple-objcopy" --only-keep-debug "$build/quorvel.exe" "$build/quorvel.debug"
"$triple-objcopy" --strip-all --add-gnu-debuglink="$build/quorvel.debug" "$build/quorvel.exe" \
  "$stage/quorvel.exe"
if [ "${#sign[@]}" -gt 0 ]; then "${sign[@]}" "$stage/quorvel.exe"; fi
# The TUIO sender, stripped as the program is, and its example scripts with
# Windows' own line ends, for trying Quorvel without a table.
"$triple-objcopy" --strip-all "$build/quorvel-tuio-send.exe" "$stage/quorvel-tuio-send.exe"
if [ "${#sign[@]}" -gt 0 ]; then "${sign[@]}" "$stage/quorvel-tuio-send.exe"; fi
mkdir -p "$stage/examples"
for f in "$here"/tools/examples/*.txt; do
  awk '{ sub(/\r$/, ""); printf "%s\r\n", $0 }' "$f" >"$stage/examples/$(basename "$f")"
done
# The README with the options --help lists (packaging/windows/CMakeLists.txt).
cp "$build/generated/README.txt" "$stage/"
# The web folder as the Debian package has it: every file of the npm package
# (package.json's "files") and package.json.
web_files="$(sed -n '/"files": \[/,/\]/s/^ *"\([^"]*\)",\{0,1\}$/\1/p' "$here/web/package.json")"
[ -n "$web_files" ] || { echo "make-packages: no files in web/package.json" >&2; exit 1; }
for f in package.json $web_files; do cp "$here/web/$f" "$stage/web/"; done
# Quorvel's own pages, which the program serves beside the web folder.
cp "$here"/pages/*.html "$here"/pages/*.css "$stage/pages/"
# The licence, then the notices of the works the exe holds (oscpack's source,
# fetched by scripts/setup-windows.sh, as the build found it), with Windows'
# own line ends for Notepad and the installer's licence page.
deps="$(sed -n 's/^QUORVEL_DEPS:[A-Z]*=//p' "$build/CMakeCache.txt")"
[ -f "$deps/oscpack/LICENSE" ] || { echo "make-packages: no oscpack licence in '$deps' (scripts/setup-windows.sh)" >&2; exit 1; }
cat "$here/LICENSE" "$here/packaging/windows/third-party-notices.txt" "$deps/oscpack/LICENSE" |
  awk '{ sub(/\r$/, ""); printf "%s\r\n", $0 }' >"$stage/LICENSE.txt"
rm -f "$out/quorvel-windows.zip"
(cd "$out/package" && zip -q -X -r "$out/quorvel-windows.zip" Quorvel)

# The installer's icon is not part of the installed files.
cp "$here/resources/quorvel.ico" "$out/package/quorvel.ico"
nsis=(-INPUTCHARSET UTF8 -V2 -DVERSION_FILE="$facts" -DSTAGE="$stage" -DICON="$out/package/quorvel.ico"
      -DOUTFILE="$out/quorvel-$version-setup.exe")
if [ "${#sign[@]}" -gt 0 ]; then nsis+=(-DSIGN_SCRIPT="$here/packaging/windows/sign.sh"); fi
makensis "${nsis[@]}" "$here/packaging/windows/quorvel.nsi"
echo "make-packages: $out/quorvel-windows.zip and $out/quorvel-$version-setup.exe"
