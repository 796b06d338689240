#!/usr/bin/env bash
# Configures and builds the Windows tree in build-windows/ with mingw-w64:
#   scripts/build-windows.sh [cmake options...]
# Run scripts/setup-windows.sh first (it fetches oscpack's source into
# build-windows/deps).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="${QUORVEL_WINDOWS_BUILD:-$here/build-windows}"
wine="$(dpkg -L wine64 2>/dev/null | grep -E '/wine64$' | head -n 1 || true)"
generator=()
if command -v ninja >/dev/null 2>&1 && [ ! -f "$dir/Makefile" ]; then generator=(-G Ninja); fi
cmake -S "$here/cmake/windows" -B "$dir" "${generator[@]}" \
  -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64-x86_64.cmake" \
  -DQUORVEL_WINE="$wine" "$@"
cmake --build "$dir" --parallel "${QUORVEL_JOBS:-$(nproc)}"

# --- the packages ---------------------------------------------------------------
# quorvel-windows.zip (the program, the web folder and a README for Windows
# users) and the NSIS installer quorvel-VERSION-setup.exe, both in $dir.
if [ -f "$dir/quorvel.exe" ]; then
  version="$(sed -n 's/.*kVersionNumber = "\([^"]*\)".*/\1/p' "$here/window/window_texts.h")"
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
