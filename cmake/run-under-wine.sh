#!/usr/bin/env bash
# Runs one Windows program under wine64 for ctest: the Windows build's
# CMAKE_CROSSCOMPILING_EMULATOR (the top CMakeLists.txt), so the tests and
# their listing for gtest_discover_tests go through it.
#   run-under-wine.sh WINE64 WINEPREFIX PROGRAM.exe [arguments...]
# The prefix must exist (scripts/test-windows.sh makes it). The program's
# exit status is the script's.
#
# The output goes through files, not straight to ctest: Wine's own service
# processes, which the first program in a prefix starts and which outlive
# it, would hold ctest's pipe open and make every test seem to hang. CR is
# taken out of the output, which ctest's test listing would otherwise read
# as part of the names.
set -uo pipefail
wine="$1"; prefix="$2"; shift 2
if [ ! -x "$wine" ]; then
  echo "run-under-wine: no wine64 at '$wine' (scripts/setup-windows.sh installs it)" >&2
  exit 1
fi
export WINEPREFIX="$prefix"
. "$(dirname "${BASH_SOURCE[0]}")/wine-environment.sh"
out="$(mktemp)"; err="$(mktemp)"
trap 'rm -f "$out" "$err"' EXIT
"$wine" "$@" </dev/null >"$out" 2>"$err"
status=$?
# Once in a long while, on a loaded machine, Wine ends with status 1 within
# a few milliseconds and nothing on either stream: the program never ran
# (every test program writes a line before anything else). That is Wine's
# start failing, not the test: it is run once more, and says so. A program
# that really fails that way fails the second time too.
if [ "$status" -ne 0 ] && [ ! -s "$out" ] && [ ! -s "$err" ]; then
  echo "run-under-wine: $(basename "$1") ended with status $status before writing anything; running it once more" >&2
  "$wine" "$@" </dev/null >"$out" 2>"$err"
  status=$?
fi
tr -d '\r' <"$out"
tr -d '\r' <"$err" >&2
# A program that printed its own success and still ended otherwise (a crash
# on the way out, say) says so: ctest shows only "Failed".
if [ "$status" -ne 0 ]; then echo "run-under-wine: $(basename "$1") ended with status $status" >&2; fi
exit "$status"
