#!/usr/bin/env bash
# Runs built test suites again and again on a busy machine, to find the tests
# that pass only when the machine is idle:
#
#   scripts/stress-tests.sh [options] BUILD_DIR...
#
#   --repeat N      each test up to N times, stopping at its first failure
#                   (ctest --repeat until-fail:N; default 3)
#   --busy N        N busy loops beside the tests (default: half the cores;
#                   0 for none)
#   --cores LIST    the tests run on these cores only, e.g. 0,1 for a
#                   2-core machine (taskset -c LIST)
#   --busy-cores L  the busy loops run on these cores only (default: any)
#   --copies K      K copies of each suite at once (default 1); copies of
#                   the Windows tree share its one Wine prefix, whose
#                   registry and processes its tests hold by a lock within
#                   one ctest run only: give that tree one copy
#   --jobs J        ctest's parallel jobs per copy (default: the cores it
#                   may use)
#   --command CMD   instead of ctest, run CMD (a shell command line) under
#                   the same load, e.g. --command './scripts/test.sh'
#   -R REGEX        only the tests matching REGEX
#
# The suites are the build trees of scripts/test.sh: build, build-asan and
# build-windows (the Windows tree runs its tests under Wine through ctest).
# Each run's output is kept in stress-logs/ with a summary of what failed.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

repeat=3
busy=$(( $(nproc) / 2 ))
cores=""
busy_cores=""
copies=1
jobs=""
command=""
regex=()
dirs=()
while [ $# -gt 0 ]; do
  case "$1" in
    --repeat) repeat="$2"; shift 2 ;;
    --busy) busy="$2"; shift 2 ;;
    --cores) cores="$2"; shift 2 ;;
    --busy-cores) busy_cores="$2"; shift 2 ;;
    --copies) copies="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    --command) command="$2"; shift 2 ;;
    -R) regex=(-R "$2"); shift 2 ;;
    -h|--help) sed -n '2,26p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "stress-tests: unknown option $1" >&2; exit 2 ;;
    *) dirs+=("$1"); shift ;;
  esac
done
if [ -z "$command" ] && [ "${#dirs[@]}" -eq 0 ]; then
  echo "stress-tests: name at least one build folder (or --command)" >&2
  exit 2
fi

pin=()
if [ -n "$cores" ]; then pin=(taskset -c "$cores"); fi
if [ -z "$jobs" ]; then jobs="$("${pin[@]}" nproc)"; fi

# The load: plain busy loops, ended on every way out.
loops=()
stop_load() { for p in "${loops[@]}"; do kill "$p" 2>/dev/null; done; }
trap stop_load EXIT
busy_pin=()
if [ -n "$busy_cores" ]; then busy_pin=(taskset -c "$busy_cores"); fi
for ((i = 0; i < busy; i++)); do
  "${busy_pin[@]}" bash -c 'while :; do :; done' &
  loops+=("$!")
done
echo "stress-tests: $busy busy loops on cores ${busy_cores:-any}, tests on cores ${cores:-all}, $copies cop(ies), $jobs jobs each"

logs="$here/stress-logs/$(date +%Y%m%d-%H%M%S)"
mkdir -p "$logs"
status=0
started=$(date +%s)

if [ -n "$command" ]; then
  for ((c = 1; c <= copies; c++)); do
    (cd "$here" && "${pin[@]}" bash -c "$command") >"$logs/command-$c.log" 2>&1 &
    pids[c]=$!
  done
  for ((c = 1; c <= copies; c++)); do
    if ! wait "${pids[c]}"; then
      status=1
      echo "stress-tests: copy $c failed: $logs/command-$c.log"
    fi
  done
else
  for dir in "${dirs[@]}"; do
    name="$(basename "$dir")"
    # The Windows tree's window tests want a display, as scripts/test-windows.sh gives them.
    display=()
    if [ -d "$dir/wineprefix" ] && [ -z "${DISPLAY:-}" ]; then
      display=(xvfb-run -a -s '-screen 0 1280x800x24')
    fi
    for ((c = 1; c <= copies; c++)); do
      (cd "$dir" && "${display[@]}" "${pin[@]}" ctest --output-on-failure --schedule-random \
        --repeat "until-fail:$repeat" --parallel "$jobs" --timeout 900 "${regex[@]}") \
        >"$logs/$name-$c.log" 2>&1 &
      pids[c]=$!
    done
    for ((c = 1; c <= copies; c++)); do
      if ! wait "${pids[c]}"; then
        status=1
        echo "stress-tests: $name copy $c failed: $logs/$name-$c.log"
        grep -E '^\s+[0-9]+ - ' "$logs/$name-$c.log" | sed 's/^/    /'
      fi
    done
  done
fi

echo "stress-tests: $(( $(date +%s) - started )) s, logs in $logs"
exit "$status"
