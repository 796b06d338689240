#!/usr/bin/env bash
# Configures and builds the project's one CMake tree for Windows, in
# build-windows/, with mingw-w64 (the toolchain file), then packs it:
#   scripts/build-windows.sh [cmake options...]
# Run scripts/setup-windows.sh first (it fetches oscpack's source into
# build-windows/deps). To sign the program, the uninstaller and the
# installer, name a PKCS#12 file in QUORVEL_SIGN_PKCS12 and the file with its
# password in QUORVEL_SIGN_PASSWORD_FILE (packaging/windows/make-packages.sh).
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
# quorvel-windows.zip and the installer quorvel-VERSION-setup.exe in $dir,
# signed when a certificate is given (packaging/windows/make-packages.sh).
if [ -f "$dir/quorvel.exe" ]; then
  bash "$here/packaging/windows/make-packages.sh" "$dir"
fi
