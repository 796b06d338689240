#!/usr/bin/env bash
# Configures and builds one CMake tree: scripts/build.sh DIR [cmake options...]
# QUORVEL_TARGETS (blank-separated) builds only those targets, else all.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="$1"; shift
generator=()
if command -v ninja >/dev/null 2>&1 && [ ! -f "$dir/Makefile" ]; then generator=(-G Ninja); fi
cmake -S "$here" -B "$dir" "${generator[@]}" "$@"
targets=()
for target in ${QUORVEL_TARGETS:-}; do targets+=(--target "$target"); done
cmake --build "$dir" --parallel "${QUORVEL_JOBS:-$(nproc)}" "${targets[@]}"
