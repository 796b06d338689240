#!/usr/bin/env bash
# Retakes the screenshots in this folder: take_screenshots.sh BUILD_DIR
# Needs root (for the private network namespace) and xvfb-run.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$(cd "$1" && pwd)"
cmake --build "$build" --target quorvel_screenshots
unshare -n sh -c "ip link set lo up && xvfb-run -a -s '-screen 0 1280x800x24' \
  '$build/window/quorvel_screenshots' '$here'"
