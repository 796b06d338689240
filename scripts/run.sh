#!/usr/bin/env bash
# Sets up, builds and starts Quorvel; its arguments go to the program
# (./scripts/run.sh --help lists them).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
bash scripts/setup.sh
bash scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Without a display the program runs without a window by itself (Qt's
# offscreen platform) and writes its message log to standard output.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found: running without a window; the message log follows here." >&2
fi
exec ./build/quorvel "$@"
