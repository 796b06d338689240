#!/usr/bin/env bash
# Runs one Windows program under wine64 for ctest:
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
export WINEPREFIX="$prefix"
export WINEDEBUG=-all
# No Mono or Gecko installer prompts: the tests need neither.
export WINEDLLOVERRIDES="mscoree,mshtml="
out="$(mktemp)"; err="$(mktemp)"
trap 'rm -f "$out" "$err"' EXIT
"$wine" "$@" </dev/null >"$out" 2>"$err"
status=$?
tr -d '\r' <"$out"
tr -d '\r' <"$err" >&2
# A program that printed its own success and still ended otherwise (a crash
# on the way out, say) says so: ctest shows only "Failed".
if [ "$status" -ne 0 ]; then echo "run-under-wine: $(basename "$1") ended with status $status" >&2; fi
exit "$status"
