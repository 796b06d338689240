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
cmake --build "$dir" --parallel "$(nproc)"
