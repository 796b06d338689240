#!/usr/bin/env bash
# Installs what the arm64 (64-bit Raspberry Pi OS) build and its tests need,
# all from Debian: the cross compiler, qemu-user to run arm64 programs here,
# debootstrap, and the arm64 runtimes of the sanitizers; then makes two arm64
# folders in the build tree's folder (build-arm64/ unless QUORVEL_ARM64_BUILD
# says otherwise):
#
#   sysroot/  the arm64 libraries the program links, with their headers (Qt,
#             oscpack, OpenSSL, libpcap, GoogleTest and what they need): the
#             compiler's --sysroot, and the library root qemu runs the tests
#             with. Debian's arm64 packages are fetched with a throw-away apt
#             state (its own lists, cache and an empty package database) and
#             unpacked with dpkg -x: nothing of this machine's apt or dpkg
#             changes, and the arm64 -dev packages never meet the amd64 ones
#             (Debian 12's qt6-base-dev is not Multi-Arch: same, so the two
#             could not be installed side by side anyway).
#   root/     a minimal Debian 12 arm64 system (debootstrap, its second stage
#             run under qemu), with the libraries the packages depend on:
#             the arm64 packages are installed, run and purged in a copy.
#
# qemu-user-static registers arm64 programs with the kernel (binfmt_misc), so
# an arm64 program started by a test (the end-to-end tests start the program
# from node) runs under qemu like any other; the tests set QEMU_LD_PREFIX to
# the sysroot so qemu finds its libraries there.
#
#   scripts/setup-arm64.sh [--armhf]
# --armhf makes the same for 32-bit Raspberry Pi OS (armhf) instead, in
# build-armhf/. Safe to run again: what is there already is kept.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

arch=arm64 triple=aarch64-linux-gnu qemu=aarch64 cross=arm64
dir="${QUORVEL_ARM64_BUILD:-$here/build-arm64}"
if [ "${1:-}" = --armhf ]; then
  arch=armhf triple=arm-linux-gnueabihf qemu=arm cross=armhf
  dir="${QUORVEL_ARMHF_BUILD:-$here/build-armhf}"
fi

PACKAGES=(
  "g++-$triple" qemu-user-static binfmt-support debootstrap
  "libasan8-$cross-cross" "libubsan1-$cross-cross"
  dpkg-dev file
)
. "$here/scripts/packages.sh"
find_missing_packages "${PACKAGES[@]}"
install_missing_packages setup-arm64

# --- binfmt_misc: arm programs run under qemu when started ----------------------
binfmt=/proc/sys/fs/binfmt_misc
if [ ! -f "$binfmt/status" ]; then
  $SUDO mount -t binfmt_misc binfmt_misc "$binfmt"
fi
if ! grep -qx enabled "$binfmt/qemu-$qemu" 2>/dev/null; then
  $SUDO update-binfmts --enable "qemu-$qemu"
fi
grep -qx enabled "$binfmt/qemu-$qemu" 2>/dev/null ||
  { echo "setup-arm64: qemu-$qemu could not be registered in $binfmt" >&2; exit 1; }

mkdir -p "$dir"

# --- the sysroot -----------------------------------------------------------------
# The machine's own Debian sources (their mirrors and keys), for the arm
# architecture only.
debian_sources() {
  local out="$1" f
  mkdir -p "$out"
  for f in /etc/apt/sources.list.d/debian.sources; do
    [ -f "$f" ] || continue
    sed -e '/^Architectures:/d' -e "s/^Types: deb\$/Types: deb\nArchitectures: $arch/" "$f" >"$out/$(basename "$f")"
  done
  if [ -z "$(ls -A "$out")" ]; then
    echo "setup-arm64: no Debian sources in /etc/apt/sources.list.d/debian.sources" >&2
    exit 1
  fi
}

# The libraries the build links, the headers it includes, and the C++
# runtimes (the sanitizers' among them) the tests load under qemu.
SYSROOT_PACKAGES=(
  libc6-dev libstdc++-12-dev
  qt6-base-dev liboscpack-dev libssl-dev libpcap-dev libgtest-dev
  qt6-qpa-plugins libasan8 libubsan1
)
sysroot="$dir/sysroot"
if [ ! -f "$sysroot/.quorvel-sysroot" ]; then
  echo "setup-arm64: fetching Debian's $arch libraries into $sysroot"
  state="$dir/apt"
  rm -rf "$state" "$sysroot"
  mkdir -p "$state/lists/partial" "$state/cache/archives/partial"
  : >"$state/status"
  debian_sources "$state/sources"
  apt_options=(
    -o "APT::Architecture=$arch" -o "APT::Architectures::=$arch"
    -o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$state/sources"
    -o Dir::Etc::Preferences=/dev/null -o Dir::Etc::PreferencesParts=/dev/null
    -o "Dir::State=$state" -o "Dir::State::Lists=$state/lists" -o "Dir::State::status=$state/status"
    -o "Dir::Cache=$state/cache" -o Debug::NoLocking=1
    -o APT::Install-Recommends=0 -qq
  )
  apt-get "${apt_options[@]}" update
  apt-get "${apt_options[@]}" install -y --download-only "${SYSROOT_PACKAGES[@]}" >"$state/download.log" ||
    { cat "$state/download.log"; exit 1; }
  mkdir -p "$sysroot"
  # Beside the files, a package database of the sysroot's own, in which
  # dpkg-shlibdeps finds whose library a program links and that package's
  # symbols (the Depends of the arm64 packages): its file lists name the
  # files where they lie here, in the sysroot.
  admin="$sysroot/var/lib/dpkg"
  mkdir -p "$admin/info" "$admin/updates" "$state/control"
  : >"$admin/status"
  printf '%s\n' "$(dpkg --print-architecture)" "$arch" >"$admin/arch"
  echo 1 >"$admin/info/format"
  for deb in "$state/cache/archives/"*.deb; do
    dpkg-deb -x "$deb" "$sysroot"
    package="$(dpkg-deb -f "$deb" Package)"
    name="$package"
    if [ "$(dpkg-deb -f "$deb" Multi-Arch)" = same ]; then name="$package:$arch"; fi
    rm -rf "$state/control/"*
    dpkg-deb -e "$deb" "$state/control"
    for f in shlibs symbols; do
      if [ -f "$state/control/$f" ]; then cp "$state/control/$f" "$admin/info/$name.$f"; fi
    done
    dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -e 's|^\./|/|' -e 's|/$||' -e '/^$/d' |
      sed "s|^|$sysroot|" >"$admin/info/$name.list"
    { sed '/^$/d' "$state/control/control"; echo "Status: install ok installed"; echo; } >>"$admin/status"
  done
  # Symbolic links to absolute paths lead out of the sysroot: made relative.
  find "$sysroot" -type l -lname '/*' -print0 | while IFS= read -r -d '' link; do
    target="$(readlink "$link")"
    ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$sysroot$target")" "$link"
  done
  rm -rf "$state/cache"
  touch "$sysroot/.quorvel-sysroot"
fi

# --- oscpack's source ---------------------------------------------------------------
# Debian's arm64 oscpack cannot write OSC: its OscTypes.h takes `long` for
# osc::int32 on every processor but x86-64, and its packet writer asserts
# that osc::int32 has 4 bytes, so every test and the TUIO sender would stop
# there. Its source package is built instead (cmake/dependencies.cmake sees
# the package's wrong width and takes the source), with osc::int32 an int
# wherever int has 32 bits. On armhf long has 32 bits too; the same source
# keeps both arm builds alike.
deps="$dir/deps"
if [ ! -f "$deps/oscpack/.unpacked" ]; then
  echo "setup-arm64: fetching oscpack's Debian source"
  src_state="$deps/apt"
  rm -rf "$deps"
  mkdir -p "$src_state/lists/partial" "$src_state/cache/archives/partial" "$deps/oscpack-fetch"
  debian_sources "$src_state/sources"
  sed -i 's/^Types:.*/Types: deb-src/' "$src_state/sources/"*
  src_options=(
    -o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$src_state/sources"
    -o "Dir::State::Lists=$src_state/lists" -o "Dir::Cache=$src_state/cache"
    -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache= -o Debug::NoLocking=1 -qq
  )
  # As root apt hands the download to its _apt user, who cannot write here.
  if [ "$(id -u)" -eq 0 ]; then src_options+=(-o APT::Sandbox::User=root); fi
  apt-get "${src_options[@]}" update
  (cd "$deps/oscpack-fetch" && apt-get "${src_options[@]}" source --download-only oscpack)
  dsc="$(ls "$deps"/oscpack-fetch/oscpack_*.dsc | head -n 1)"
  (cd "$deps/oscpack-fetch" && dpkg-source --no-check -x "$(basename "$dsc")" "$deps/oscpack" >/dev/null)
  # The int32 typedef and the two headers that add int overloads where
  # int32 is not an int test the same processors: arm joins x86-64 in all
  # three (int64's test, an #elif, stays). The sources have CRLF line ends,
  # which the patterns keep.
  for header in OscTypes.h OscOutboundPacketStream.h OscReceivedElements.h; do
    sed -i -e 's/^#if defined(__x86_64__) || defined(_M_X64)\(\r\?\)$/#if defined(__x86_64__) || defined(_M_X64) || defined(__aarch64__) || defined(__arm__)\1/' \
      -e 's/^#if !(defined(__x86_64__) || defined(_M_X64))\(\r\?\)$/#if !(defined(__x86_64__) || defined(_M_X64) || defined(__aarch64__) || defined(__arm__))\1/' \
      "$deps/oscpack/osc/$header"
    if ! grep -q 'defined(__aarch64__) || defined(__arm__)' "$deps/oscpack/osc/$header"; then
      echo "setup-arm64: could not fix osc::int32 in $header" >&2
      exit 1
    fi
  done
  touch "$deps/oscpack/.unpacked"
fi

# --- the arm64 root the packages are tried in ------------------------------------
# A minimal system, with the libraries both packages depend on, so installing
# them needs no network; a test installs into a copy of it.
ROOT_PACKAGES=(
  libssl3 liboscpack1 libpcap0.8
  libqt6widgets6 libqt6gui6 libqt6core6 libqt6dbus6 qt6-qpa-plugins
)
root="$dir/root"
if [ ! -f "$root/.quorvel-root" ]; then
  mirror="$(sed -n 's/^URIs: *\([^ ]*\).*/\1/p' /etc/apt/sources.list.d/debian.sources | grep -v security | head -n 1)"
  [ -n "$mirror" ] || { echo "setup-arm64: no Debian mirror in the machine's sources" >&2; exit 1; }
  echo "setup-arm64: making a minimal Debian 12 $arch root in $root (debootstrap, second stage under qemu)"
  rm -rf "$root"
  include="$(IFS=,; echo "${ROOT_PACKAGES[*]}")"
  if ! $SUDO debootstrap --arch="$arch" --variant=minbase --include="$include" bookworm "$root" "$mirror" \
      >"$dir/debootstrap.log" 2>&1; then
    tail -n 30 "$dir/debootstrap.log"
    [ -f "$root/debootstrap/debootstrap.log" ] && tail -n 30 "$root/debootstrap/debootstrap.log"
    exit 1
  fi
  $SUDO chroot "$root" apt-get clean
  # What an installed system has and debootstrap leaves to the installer:
  # the loopback names, which the program's connection lines look up.
  printf '127.0.0.1\tlocalhost\n::1\t\tlocalhost ip6-localhost ip6-loopback\n' | $SUDO tee "$root/etc/hosts" >/dev/null
  touch "$root/.quorvel-root"
fi
echo "setup-arm64: $arch sysroot $sysroot, root $root"
