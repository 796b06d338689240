#!/bin/sh
# The Windows program under wine64, for the end-to-end harness: the harness
# starts this in the program's place, and its exit status is the program's.
exec "$QUORVEL_WINE" "$QUORVEL_EXE" "$@"
