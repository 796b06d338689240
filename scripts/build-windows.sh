#!/usr/bin/env bash
# Configures and builds the project's one CMake tree for Windows, in
# build-windows/, with mingw-w64 (the toolchain file), then packs it:
#   scripts/build-windows.sh [cmake options...]
# Run scripts/setup-windows.sh first (it fetches oscpack's source into
# build-windows/deps).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="${QUORVEL_WINDOWS_BUILD:-$here/build-windows}"
deps="${QUORVEL_WINDOWS_DEPS:-$here/build-windows/deps}"
wine="$(dpkg -L wine64 2>/dev/null | grep -E '/wine64$' | head -n 1 || true)"
# A tree configured from elsewhere (the separate Windows project this build
# once had) is configured again; the fetched sources and the Wine prefix stay.
cache="$dir/CMakeCache.txt"
if [ -f "$cache" ] && ! grep -qxF "CMAKE_HOME_DIRECTORY:INTERNAL=$here" "$cache"; then
  echo "build-windows: $dir was configured from another source folder; configuring it anew"
  rm -rf "$cache" "$dir/CMakeFiles"
fi
bash "$here/scripts/build.sh" "$dir" \
  -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64-x86_64.cmake" \
  -DQUORVEL_DEPS="$deps" -DQUORVEL_WINE="$wine" "$@"

# --- the packages ---------------------------------------------------------------
# quorvel-windows.zip (the program, the web folder and a README for Windows
# users) and the NSIS installer quorvel-VERSION-setup.exe, both in $dir.
if [ -f "$dir/quorvel.exe" ]; then
  # The version of project(), as the build wrote it for the program.
  version="$(sed -n 's/^#define QUORVEL_VERSION "\([^"]*\)"$/\1/p' "$dir/generated/quorvel_version.h")"
  if [ -z "$version" ]; then echo "build-windows: no version in $dir/generated" >&2; exit 1; fi
  stage="$dir/package/Quorvel"
  rm -rf "$dir/package"
  mkdir -p "$stage/web"
  cp "$dir/quorvel.exe" "$here/packaging/windows/README.txt" "$stage/"
  cp "$here"/web/quorvel-touch.js "$here"/web/demo.html "$here"/web/paint.html "$here"/web/README.md \
    "$stage/web/"
  rm -f "$dir/quorvel-windows.zip"
  (cd "$dir/package" && zip -q -X -r "$dir/quorvel-windows.zip" Quorvel)
  # The installer's icon is not part of the installed files.
  cp "$here/resources/quorvel.ico" "$dir/package/quorvel.ico"
  makensis -V2 -DVERSION="$version" -DSTAGE="$stage" -DICON="$dir/package/quorvel.ico" \
    -DOUTFILE="$dir/quorvel-$version-setup.exe" "$here/packaging/windows/quorvel.nsi"
  echo "build-windows: $dir/quorvel-windows.zip and $dir/quorvel-$version-setup.exe"
fi
