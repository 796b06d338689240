#!/usr/bin/env bash
# Installs what the Windows build needs on Debian 12 (mingw-w64, NSIS and
# zip for the packages), and fetches the sources built for Windows: oscpack's
# (Debian's source package) and GoogleTest's (the source Debian's googletest
# package ships). What only its tests need (Wine, a display) is
# scripts/setup-tests.sh --windows's, which scripts/test-windows.sh runs.
# Safe to run again: it installs only what is missing and fetches only what
# is not there yet.
#
# The machine's apt sources are never changed: oscpack's source is fetched
# with an apt configuration of the build's own, under build-windows/deps.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
deps="${QUORVEL_WINDOWS_DEPS:-$here/build-windows/deps}"

PACKAGES=(
  cmake ninja-build
  g++-mingw-w64-x86-64-posix mingw-w64-tools mingw-w64-x86-64-dev binutils-mingw-w64-x86-64
  nsis zip osslsigncode openssl
  googletest
  dpkg-dev
)

. "$(dirname "${BASH_SOURCE[0]}")/packages.sh"
find_missing_packages "${PACKAGES[@]}"
install_missing_packages setup-windows

# --- oscpack's source ---------------------------------------------------------
# Debian has no Windows build of oscpack, so its OSC reader is built from the
# source package. apt-get source needs deb-src entries, which the machine may
# not have: give apt a sources folder, lists and state of its own, made from
# the machine's deb entries with the type changed to deb-src.
mkdir -p "$deps"
if [ ! -f "$deps/oscpack/.unpacked" ]; then
  apt_dir="$deps/apt"
  mkdir -p "$apt_dir/sources" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  : > "$apt_dir/sources/debian-src.sources"
  found=0
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    # Only the stanzas of deb.debian.org: another repository has no oscpack.
    if grep -q 'debian.org' "$f"; then
      sed 's/^Types:.*/Types: deb-src/' "$f" >> "$apt_dir/sources/debian-src.sources"
      printf '\n' >> "$apt_dir/sources/debian-src.sources"
      found=1
    fi
  done
  if [ "$found" -eq 0 ] && [ -f /etc/apt/sources.list ]; then
    # A machine that still uses the one-line format.
    sed -n 's/^deb \(.*debian\.org.*\)$/deb-src \1/p' /etc/apt/sources.list \
      > "$apt_dir/sources/debian-src.list"
  fi
  apt_opts=(
    -o Dir::Etc::SourceList=/dev/null
    -o Dir::Etc::SourceParts="$apt_dir/sources"
    -o Dir::State::Lists="$apt_dir/lists"
    -o Dir::Cache="$apt_dir/cache"
    -o Dir::Cache::pkgcache=""
    -o Dir::Cache::srcpkgcache=""
    -o Debug::NoLocking=1
  )
  # As root apt would hand the download to its _apt user, who cannot write
  # into this folder; it then fetches as root anyway, with a warning.
  if [ "$(id -u)" -eq 0 ]; then apt_opts+=(-o APT::Sandbox::User=root); fi
  echo "setup-windows: fetching oscpack's Debian source"
  apt-get "${apt_opts[@]}" update -qq
  rm -rf "$deps/oscpack" "$deps/oscpack-fetch"
  mkdir -p "$deps/oscpack-fetch"
  (cd "$deps/oscpack-fetch" && apt-get "${apt_opts[@]}" source --download-only -qq oscpack)
  # Unpack the original tarball and apply Debian's patches in their order,
  # without dpkg-source's checks of signatures a private keyring lacks.
  dsc="$(ls "$deps"/oscpack-fetch/oscpack_*.dsc | head -n 1)"
  (cd "$deps/oscpack-fetch" && dpkg-source --no-check -x "$(basename "$dsc")" "$deps/oscpack" >/dev/null)
  # One fix of our own for Windows: OscTypes.h takes `long` for osc::int64 on
  # every x86_64 compiler but MSVC, and Windows keeps `long` at 32 bits
  # (LLP64), so int64 arguments and time tags would lose their high half.
  # (The sources have CRLF line ends, which the pattern keeps.)
  types="$deps/oscpack/osc/OscTypes.h"
  sed -i 's/^#elif defined(__x86_64__) || defined(_M_X64)\(\r\?\)$/#elif (defined(__x86_64__) || defined(_M_X64)) \&\& !defined(_WIN32)\1/' "$types"
  if ! grep -q '!defined(_WIN32)' "$types"; then
    echo "setup-windows: could not fix osc::int64 for Windows in $types" >&2
    exit 1
  fi
  touch "$deps/oscpack/.unpacked"
fi

# --- GoogleTest's source ----------------------------------------------------
# The googletest package installs its source under /usr/src/googletest; the
# Windows build, which has no GoogleTest package, builds it with its toolchain
# (cmake/dependencies.cmake).
if [ ! -f /usr/src/googletest/CMakeLists.txt ]; then
  echo "setup-windows: /usr/src/googletest is missing (package googletest)" >&2
  exit 1
fi

echo "setup-windows: ready (oscpack source in $deps/oscpack)"
