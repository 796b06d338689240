#!/usr/bin/env bash
# Runs one Windows program under wine64 for ctest:
#   run-under-wine.sh WINE64 WINEPREFIX PROGRAM.exe [arguments...]
# The prefix must exist (scripts/test-windows.sh makes it). The program's
# exit status is the script's; CR is taken out of its output.
set -uo pipefail
wine="$1"; prefix="$2"; shift 2
export WINEPREFIX="$prefix"
export WINEDEBUG=-all
# No Mono or Gecko installer prompts: the tests need neither.
export WINEDLLOVERRIDES="mscoree,mshtml="
"$wine" "$@" 2> >(tr -d '\r' >&2) | tr -d '\r'
exit "${PIPESTATUS[0]}"
