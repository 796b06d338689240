#!/usr/bin/env bash
# Sets up, builds and starts Quorvel.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
bash scripts/setup.sh
bash scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found: running without a window (Qt offscreen); automatic mode serves ws://localhost:3334 from TUIO on udp 3333."
  export QT_QPA_PLATFORM=offscreen
fi
exec ./build/quorvel
