#!/bin/sh
# make-headless-deb.sh BUILD_DIR OUT_DIR
#
# The Debian package quorvel-headless: the program without its window, for a
# kiosk box or a server, which then needs no Qt (nor X or Wayland). It holds
# what the package quorvel holds except the window program, its desktop
# entries and icons: /usr/bin/quorvel (which without the window program runs
# without a window, as --headless), the TUIO sender, the systemd user
# service, the web module, the examples and the manual pages. Both ship
# /usr/bin/quorvel, so one replaces the other. Made from the build tree's own
# install (as cpack makes quorvel), with the dependencies dpkg-shlibdeps
# finds in its programs.
#
# A cross build (scripts/build-arm64.sh) names its architecture in
# QUORVEL_DEB_ARCH, its strip in QUORVEL_STRIP and, in
# QUORVEL_SHLIBDEPS_OPTIONS, the options that lead dpkg-shlibdeps to its
# sysroot's libraries and package database.
set -eu
build="$1" out="$2"
name=quorvel-headless
stage="$(mktemp -d "${TMPDIR:-/tmp}/quorvel-headless-deb.XXXXXX")"
trap 'rm -rf "$stage"' EXIT
root="$stage/root"

DESTDIR="$root" cmake --install "$build" --prefix /usr >"$stage/install.log" 2>&1 ||
    { cat "$stage/install.log"; exit 1; }
# The window and what only a desktop uses.
rm -rf "$root/usr/lib/quorvel" "$root/usr/share/applications" "$root/usr/share/icons" "$root/etc"
# Documents under the package's own name, as Debian wants them.
mv "$root/usr/share/doc/quorvel" "$root/usr/share/doc/$name"
sed "s/^quorvel:/$name:/" "$root/usr/share/lintian/overrides/quorvel" >"$root/usr/share/lintian/overrides/$name"
rm "$root/usr/share/lintian/overrides/quorvel"
for program in "$root/usr/bin/"*; do
    "${QUORVEL_STRIP:-strip}" --strip-unneeded --remove-section=.comment --remove-section=.note "$program"
done

version="$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\([^"]*\)")$/\1/p' "$build/CPackConfig.cmake")"
[ -n "$version" ] || { echo "make-headless-deb.sh: no version in $build/CPackConfig.cmake"; exit 1; }
arch="${QUORVEL_DEB_ARCH:-$(dpkg --print-architecture)}"

# dpkg-shlibdeps reads a source package's control file.
mkdir -p "$stage/src/debian"
printf 'Source: quorvel\n\nPackage: %s\nArchitecture: any\n' "$name" >"$stage/src/debian/control"
depends="$(cd "$stage/src" && DEB_HOST_ARCH="$arch" dpkg-shlibdeps -O ${QUORVEL_SHLIBDEPS_OPTIONS:-} "$root/usr/bin/quorvel" "$root/usr/bin/quorvel-tuio-send" 2>"$stage/shlibdeps.log" |
    sed -n 's/^shlibs:Depends=//p')" || { cat "$stage/shlibdeps.log"; exit 1; }
[ -n "$depends" ] || { cat "$stage/shlibdeps.log"; echo "make-headless-deb.sh: no dependencies found"; exit 1; }

mkdir -p "$root/DEBIAN"
(cd "$root" && find usr -type f -exec md5sum {} + | sort -k 2) >"$root/DEBIAN/md5sums"
size="$(du -sk --exclude=DEBIAN "$root" | cut -f1)"
cat >"$root/DEBIAN/control" <<CONTROL
Package: $name
Version: $version
Architecture: $arch
Maintainer: The Quorvel developers <quorvel@quorvel.example>
Installed-Size: $size
Depends: $depends
Suggests: chromium
Conflicts: quorvel
Replaces: quorvel
Section: net
Priority: optional
Homepage: $(sed -n 's/^set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "\([^"]*\)")$/\1/p' "$build/CPackConfig.cmake")
Description: TUIO touch events to a web page over WebSocket, without a window
 Quorvel receives TUIO 1.1 touch events (OSC over UDP) from a touch table or a
 tracker, turns every finger event into one short text line and sends each
 line as one WebSocket text frame to the browser page connected to it, so
 browser games and installations get real multi-touch. This package runs it
 without a window, for a kiosk box or a server: no Qt and no display are
 needed, the message log goes to standard output (or the journal, as a user
 service). The package quorvel adds the window.
CONTROL
find "$root" -type d -exec chmod 0755 {} +
find "$root/usr" -type f -exec chmod 0644 {} +
chmod 0755 "$root/usr/bin/"*
chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"
mkdir -p "$out"
deb="$out/${name}_${version}_${arch}.deb"
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "$deb"
