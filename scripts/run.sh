#!/usr/bin/env bash
# Sets up, builds and starts Quorvel; its arguments go to the program
# (./scripts/run.sh --help lists them).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
bash scripts/setup.sh
# Only what runs is built here: the program, its window and the TUIO
# sender. The tests and the benchmarks (and GoogleTest) are the test
# command's, scripts/test.sh; a build folder it has configured keeps them.
configure=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
[ -f build/CMakeCache.txt ] || configure+=(-DQUORVEL_TESTS=OFF -DQUORVEL_BENCH=OFF)
QUORVEL_TARGETS="quorvel quorvel-window quorvel-tuio-send" bash scripts/build.sh build "${configure[@]}"
# Without a display the program runs without a window by itself (Qt's
# offscreen platform) and writes its message log to standard output.
# Help and the version are printed and need no window: no word then.
only_prints=false
for arg in "$@"; do
  case "$arg" in
    --) break ;;
    -h | -help | --help | -v | -version | --version) only_prints=true ;;
  esac
done
if ! $only_prints && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] &&
  [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found: running without a window; the message log follows here." >&2
fi
exec ./build/quorvel "$@"
