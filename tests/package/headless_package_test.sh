#!/bin/sh
# headless_package_test.sh BUILD_DIR SOURCE_DIR NODE
#
# The package quorvel-headless, made from the build tree: it depends on no
# Qt, X or Wayland library, holds the program, the sender, the user service,
# the web module and the manual pages but no window, lintian finds nothing to
# warn about, and the unpacked program runs a headless session (in a network
# namespace of its own) with no window program beside it.
set -eu
build="$1" src="$2" node="$3"
scratch="$(mktemp -d "$build/headless-package-test.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
fail() {
    echo "FAIL: $*"
    exit 1
}

deb="$(sh "$src/packaging/make-headless-deb.sh" "$build" "$scratch/out")" ||
    { echo "$deb"; fail "the package could not be made"; }
echo "built $(basename "$deb")"
[ "$(dpkg-deb -f "$deb" Package)" = quorvel-headless ] || fail "the package is not named quorvel-headless"
[ "$(dpkg-deb -f "$deb" Conflicts)" = quorvel ] || fail "it does not name quorvel, which holds the same program"

depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
for lib in libssl3 liboscpack1 libc6; do
    case "$depends" in *"$lib"*) ;; *) fail "Depends lacks $lib" ;; esac
done
case "$depends" in *libqt* | *libx11* | *libxcb* | *libwayland* | *libgl*) fail "Depends names a toolkit or display library" ;; esac

dpkg-deb -x "$deb" "$scratch/root"
root="$scratch/root"
for f in usr/bin/quorvel usr/bin/quorvel-tuio-send usr/lib/systemd/user/quorvel.service \
    usr/share/man/man1/quorvel.1.gz usr/share/doc/quorvel-headless/copyright \
    usr/share/quorvel/web/quorvel-touch.js usr/share/quorvel/examples/swipe.txt; do
    [ -f "$root/$f" ] || fail "the package lacks /$f"
done
for f in usr/lib/quorvel usr/share/applications etc; do
    [ ! -e "$root/$f" ] || fail "the package holds /$f, which only the window needs"
done

if command -v lintian >/dev/null 2>&1; then
    lintian --fail-on error,warning "$deb" >"$scratch/lintian.log" 2>&1 ||
        { cat "$scratch/lintian.log"; fail "lintian found errors or warnings"; }
    echo "lintian: no errors or warnings"
else
    echo "lintian is not installed: not run"
fi

bin="$root/usr/bin/quorvel"
version="$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$bin" --version)"
[ "$version" = "quorvel $(dpkg-deb -f "$deb" Version)" ] || fail "--version says \"$version\""
QUORVEL_BIN="$bin" QUORVEL_TUIO_SEND="$root/usr/bin/quorvel-tuio-send" QUORVEL_PACKAGE_ROOT="$root" \
    sh "$src/tests/e2e/in-netns.sh" "$node" --test "$src/tests/e2e/headless.test.js"
