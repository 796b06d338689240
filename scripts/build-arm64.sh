#!/usr/bin/env bash
# Configures and builds the project's one CMake tree for 64-bit Raspberry Pi
# OS (Debian 12 arm64), in build-arm64/build, with Debian's cross compiler
# and the arm64 sysroot (the toolchain file cmake/toolchain-arm64.cmake),
# then makes the Debian packages quorvel_VERSION_arm64.deb and
# quorvel-headless_VERSION_arm64.deb in build-arm64/:
#   scripts/build-arm64.sh [--armhf] [cmake options...]
# Run scripts/setup-arm64.sh first (it makes the sysroot). --armhf builds
# for 32-bit Raspberry Pi OS in build-armhf/ instead. QUORVEL_ARM64_BUILD
# (QUORVEL_ARMHF_BUILD) moves the folder; QUORVEL_ARM64_TREE names another
# build tree inside it (build-arm64/build-asan, say) and QUORVEL_ARM64_PACKAGES=0
# makes no packages; QUORVEL_ARM64_TARGETS builds only the targets it names.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
arch=arm64
dir="${QUORVEL_ARM64_BUILD:-$here/build-arm64}"
if [ "${1:-}" = --armhf ]; then
  shift
  arch=armhf
  dir="${QUORVEL_ARMHF_BUILD:-$here/build-armhf}"
fi
sysroot="$dir/sysroot"
if [ ! -f "$sysroot/.quorvel-sysroot" ]; then
  echo "build-arm64: no $arch sysroot in $sysroot: run scripts/setup-arm64.sh first" >&2
  exit 1
fi
tree="$dir/${QUORVEL_ARM64_TREE:-build}"
# The benchmarks run the program natively in network namespaces: not here.
options=(-DCMAKE_TOOLCHAIN_FILE="$here/cmake/toolchain-arm64.cmake"
  -DQUORVEL_CROSS_ARCH="$arch" -DQUORVEL_SYSROOT="$sysroot" -DQUORVEL_DEPS="$dir/deps"
  -DQUORVEL_BENCH=OFF "$@")
if [ -n "${QUORVEL_ARM64_TARGETS:-}" ]; then
  # Only the targets named (QUORVEL_ARM64_TARGETS="a b"), as one tree's tests need.
  generator=()
  if command -v ninja >/dev/null 2>&1 && [ ! -f "$tree/Makefile" ]; then generator=(-G Ninja); fi
  cmake -S "$here" -B "$tree" "${generator[@]}" "${options[@]}"
  # shellcheck disable=SC2086
  cmake --build "$tree" --parallel "${QUORVEL_JOBS:-$(nproc)}" --target $QUORVEL_ARM64_TARGETS
else
  bash "$here/scripts/build.sh" "$tree" "${options[@]}"
fi

# --- the packages ---------------------------------------------------------------
# Both made as the amd64 ones are (cpack, packaging/make-headless-deb.sh),
# for the arm architecture: dpkg-shlibdeps reads the Depends from the
# sysroot's libraries and its package database (scripts/setup-arm64.sh).
if [ "${QUORVEL_ARM64_PACKAGES:-1}" != 0 ]; then
  triple="$(sed -n 's/^CMAKE_LIBRARY_ARCHITECTURE:[A-Z]*=//p' "$tree/CMakeCache.txt")"
  [ -n "$triple" ] || triple="$(grep -o '[a-z0-9_]*-linux-gnu[a-z]*' "$tree/CMakeCache.txt" | head -n 1)"
  export QUORVEL_DEB_ARCH="$arch" QUORVEL_STRIP="$triple-strip"
  export QUORVEL_SHLIBDEPS_OPTIONS="--admindir=$sysroot/var/lib/dpkg -l$sysroot/lib/$triple -l$sysroot/usr/lib/$triple"
  stage="$(mktemp -d)"
  trap 'rm -rf "$stage"' EXIT
  mkdir -p "$stage/debian"
  printf 'Source: quorvel\n\nPackage: quorvel\nArchitecture: any\n' >"$stage/debian/control"
  # shellcheck disable=SC2086
  depends="$(cd "$stage" && DEB_HOST_ARCH="$arch" dpkg-shlibdeps -O $QUORVEL_SHLIBDEPS_OPTIONS \
    "$tree/quorvel" "$tree/quorvel-tuio-send" "$tree/quorvel-window" 2>"$stage/shlibdeps.log" |
    sed -n 's/^shlibs:Depends=//p')" || { cat "$stage/shlibdeps.log"; exit 1; }
  [ -n "$depends" ] || { cat "$stage/shlibdeps.log"; echo "build-arm64: no dependencies found" >&2; exit 1; }
  rm -f "$dir/"*_"$arch".deb
  (cd "$tree" && cpack -G DEB -B "$stage/cpack" -D CPACK_DEBIAN_PACKAGE_ARCHITECTURE="$arch" \
    -D CPACK_DEBIAN_PACKAGE_SHLIBDEPS=OFF -D CPACK_DEBIAN_PACKAGE_DEPENDS="$depends" \
    >"$stage/cpack.log" 2>&1) || { cat "$stage/cpack.log"; exit 1; }
  cp "$stage/cpack/"quorvel_*_"$arch".deb "$dir/"
  sh "$here/packaging/make-headless-deb.sh" "$tree" "$dir" >/dev/null
  ls -l "$dir/"*_"$arch".deb
fi
