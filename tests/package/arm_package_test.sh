#!/bin/sh
# arm_package_test.sh ROOT DEB SOURCE_DIR NODE
#
# One arm package (quorvel or quorvel-headless, from scripts/build-arm64.sh)
# as a Raspberry Pi gets it: installed with dpkg in a copy of the emulated
# Debian 12 arm root that scripts/setup-arm64.sh makes (chroot, the arm
# programs under qemu through binfmt_misc), where its dependencies must be
# met by the arm libraries of that root; the programs run there: --version,
# then the headless end-to-end test (tests/e2e/headless.test.js) against the
# installed program, in a network namespace of its own; and purging leaves
# none of its files and no trace in dpkg. Root only (chroot, unshare);
# exits 77 when it cannot run here.
set -eu
template="$1" deb="$2" src="$3" node="$4"
skip() {
    echo "SKIPPED: $*"
    exit 77
}
fail() {
    echo "FAIL: $*"
    exit 1
}
[ "$(id -u)" -eq 0 ] || skip "the arm root is entered with chroot, which needs root"
[ -f "$template/.quorvel-root" ] || skip "no arm root in $template: run scripts/setup-arm64.sh"
[ -d "$NODE_PATH/ws" ] || skip "node packages missing in tests/node: run scripts/setup-tests.sh"
# The root's own programs run under qemu with its own libraries.
unset QEMU_LD_PREFIX QT_PLUGIN_PATH

package="$(dpkg-deb -f "$deb" Package)"
arch="$(dpkg-deb -f "$deb" Architecture)"
echo "package $(basename "$deb"): $(du -k "$deb" | cut -f1) kB, Depends: $(dpkg-deb -f "$deb" Depends)"
[ "$(chroot "$template" dpkg --print-architecture)" = "$arch" ] ||
    fail "the root is not $arch"

scratch="$(mktemp -d "${TMPDIR:-/tmp}/quorvel-arm-package.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
root="$scratch/root"
cp -a "$template" "$root"
cp "$deb" "$root/tmp/package.deb"
# What the root holds before: purging must bring it back.
(cd "$root" && find . -xdev ! -path './tmp/*' ! -path './var/cache/*' ! -path './var/log/*' \
    ! -path './var/lib/dpkg/*' | sort) >"$scratch/before"

# A private mount and network namespace: /proc for the programs, and only
# loopback for the ports (the end-to-end test's own fixed ones).
cat >"$scratch/inside.sh" <<'INSIDE'
set -eu
root="$1" package="$2" src="$3" node="$4" scratch="$5"
fail() {
    echo "FAIL: $*"
    exit 1
}
ip link set lo up
mount -t proc proc "$root/proc"
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }

in_root dpkg -i /tmp/package.deb >"$scratch/install.log" 2>&1 ||
    { cat "$scratch/install.log"; fail "dpkg -i failed in the arm root"; }
[ "$(in_root dpkg-query -W -f='${Status}' "$package")" = "install ok installed" ] ||
    fail "$package is not installed after dpkg -i"
in_root dpkg -L "$package" >"$scratch/files"
for f in /usr/bin/quorvel /usr/bin/quorvel-tuio-send /usr/lib/systemd/user/quorvel.service \
    /usr/share/quorvel/web/quorvel-touch.js /usr/share/quorvel/pages/index.html; do
    [ -f "$root$f" ] || fail "the installed package lacks $f"
done
version="$(in_root /usr/bin/quorvel --version)"
[ "$version" = "quorvel $(dpkg-deb -f "$root/tmp/package.deb" Version)" ] || fail "--version says \"$version\""
echo "installed in the arm root: $version ($(in_root uname -m))"
if [ -e "$root/usr/lib/quorvel/quorvel-window" ]; then
    # The window's libraries, each found in the root.
    in_root ldd /usr/lib/quorvel/quorvel-window >"$scratch/ldd" 2>&1 || { cat "$scratch/ldd"; fail "ldd failed"; }
    if grep -q "not found" "$scratch/ldd"; then cat "$scratch/ldd"; fail "the window lacks a library"; fi
    # The window on Qt's offscreen platform, in automatic mode: it listens
    # on 3334 and ends with code 0 on SIGTERM, as under a desktop session.
    chroot "$root" env -i PATH=/usr/bin:/bin QT_QPA_PLATFORM=offscreen /usr/bin/quorvel \
        >"$scratch/window.log" 2>&1 &
    window=$!
    tries=0
    until ss -Hltn 'sport = :3334' | grep -q .; do
        tries=$((tries + 1))
        if [ "$tries" -gt 600 ] || ! kill -0 "$window" 2>/dev/null; then
            cat "$scratch/window.log"
            fail "the window never listened on 3334"
        fi
        sleep 0.1
    done
    pgrep -x quorvel-window >/dev/null || fail "quorvel started no window program"
    kill -TERM "$window"
    status=0
    wait "$window" || status=$?
    [ "$status" -eq 0 ] || { cat "$scratch/window.log"; fail "the window ended with $status on SIGTERM"; }
    echo "the window ran in the arm root (offscreen) and ended with code 0"
fi

# The program installed in the root, started by the end-to-end test.
cat >"$scratch/quorvel" <<WRAP
#!/bin/sh
exec chroot "$root" /usr/bin/quorvel "\$@"
WRAP
cat >"$scratch/quorvel-tuio-send" <<WRAP
#!/bin/sh
exec chroot "$root" /usr/bin/quorvel-tuio-send "\$@"
WRAP
chmod +x "$scratch/quorvel" "$scratch/quorvel-tuio-send"
QUORVEL_BIN="$scratch/quorvel" QUORVEL_TUIO_SEND="$scratch/quorvel-tuio-send" \
    "$node" --test "$src/tests/e2e/headless.test.js"

in_root dpkg --purge "$package" >"$scratch/purge.log" 2>&1 ||
    { cat "$scratch/purge.log"; fail "dpkg --purge failed"; }
umount "$root/proc"
INSIDE
unshare --mount --net --fork sh "$scratch/inside.sh" "$root" "$package" "$src" "$node" "$scratch"

case "$(chroot "$root" dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)" in
    "" | *" not-installed") ;;
    *) fail "dpkg still knows $package after --purge" ;;
esac
while read -r f; do
    [ -d "$root$f" ] && continue
    [ ! -e "$root$f" ] || fail "$f is left after --purge"
done <"$scratch/files"
(cd "$root" && find . -xdev ! -path './tmp/*' ! -path './var/cache/*' ! -path './var/log/*' \
    ! -path './var/lib/dpkg/*' | sort) >"$scratch/after"
if ! cmp -s "$scratch/before" "$scratch/after"; then
    diff "$scratch/before" "$scratch/after" | head -n 20
    fail "the root differs after --purge"
fi
echo "$package: installed, ran and purged cleanly in the $arch root"
