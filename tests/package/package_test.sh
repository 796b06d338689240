#!/bin/sh
# package_test.sh BUILD_DIR SOURCE_DIR NODE CPACK
#
# Builds the .deb from the build tree, checks it names its dependencies and
# holds what an install needs, unpacks it into a scratch root (dpkg -x: the
# machine's own packages stay untouched) and runs the unpacked program: its
# --version, then a short headless session in a network namespace of its own.
set -eu
build="$1" src="$2" node="$3" cpack="$4"
scratch="$(mktemp -d "$build/package-test.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
fail() {
    echo "FAIL: $*"
    exit 1
}

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log"; fail "cpack could not build the package"; }
deb="$(ls "$scratch"/out/quorvel_*.deb)"
echo "built $(basename "$deb")"

# Dependencies come from the libraries the program links, not a hand list.
depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
for lib in libqt6widgets6 libssl3 liboscpack1 libc6; do
    case "$depends" in *"$lib"*) ;; *) fail "Depends lacks $lib" ;; esac
done

dpkg-deb -x "$deb" "$scratch/root"
root="$scratch/root"
for f in usr/bin/quorvel usr/share/applications/quorvel.desktop \
    usr/share/icons/hicolor/48x48/apps/quorvel.png usr/share/icons/hicolor/256x256/apps/quorvel.png \
    usr/share/quorvel/web/quorvel-touch.js usr/share/quorvel/web/demo.html \
    usr/share/man/man1/quorvel.1.gz usr/lib/systemd/user/quorvel.service \
    etc/xdg/autostart/quorvel.desktop usr/share/doc/quorvel/copyright; do
    [ -f "$root/$f" ] || fail "the package lacks /$f"
done
grep -qx 'ExecStart=quorvel --headless' "$root/usr/lib/systemd/user/quorvel.service" ||
    fail "the user unit does not start quorvel --headless"
grep -qx 'Restart=on-failure' "$root/usr/lib/systemd/user/quorvel.service" ||
    fail "the user unit does not restart on failure"

# The man page names every option the program's help shows.
bin="$root/usr/bin/quorvel"
man="$(gzip -dc "$root/usr/share/man/man1/quorvel.1.gz" | sed 's/\\-/-/g')"
for option in $(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$bin" --help | grep -o -- '--[a-z-]*' | sort -u); do
    case "$man" in *"$option"*) ;; *) fail "the man page does not describe $option" ;; esac
done

version="$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$bin" --version)"
[ "$version" = "quorvel $(dpkg-deb -f "$deb" Version)" ] || fail "--version says \"$version\""
case "$man" in *".TH QUORVEL 1 "*"\"$version\""*) ;; *) fail "the man page's header does not name $version" ;; esac
echo "the unpacked program says: $version"

# A short headless session of the unpacked program.
QUORVEL_BIN="$bin" sh "$src/tests/e2e/in-netns.sh" "$node" --test "$src/tests/e2e/headless.test.js"
