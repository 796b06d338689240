#!/bin/sh
# Runs a command in a network namespace of its own with only loopback up, so
# an end-to-end test owns the program's fixed ports 3333 and 3334 and meets
# neither another test nor a copy of the program the user is running. It runs
# in a process namespace of its own as well, with its own /proc: the program
# counts the browsers it sees there (and logs each change), so another test's
# headless Chromium must not be among them.
# Exits 77 (ctest: skipped) with the reason when that cannot be done here.
skip() {
    echo "SKIPPED: $*"
    exit 77
}
[ "$(id -u)" -eq 0 ] || skip "end-to-end tests run the program in a network namespace (unshare -n), which needs root"
command -v unshare >/dev/null 2>&1 || skip "unshare (util-linux) is not installed"
command -v ip >/dev/null 2>&1 || skip "ip (iproute2) is not installed"
unshare -n true 2>/dev/null || skip "unshare -n is not permitted in this environment"
unshare -n -p -f --mount-proc true 2>/dev/null || skip "unshare -p --mount-proc is not permitted in this environment"
[ -d "$NODE_PATH/ws" ] || skip "node packages missing in tests/node: run scripts/setup-tests.sh"
exec unshare -n -p -f --mount-proc sh -c 'ip link set lo up && exec "$@"' sh "$@"
