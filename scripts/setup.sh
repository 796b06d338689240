#!/usr/bin/env bash
# Installs what Quorvel needs to build and run on Debian 12: the compilers
# and build tools, the libraries it links (Qt 6, oscpack, OpenSSL, libpcap
# for the TUIO sender), and what cpack needs for the Debian package. The
# benchmarks (bench/) run the whole program and need no library of their
# own. What only the tests need (GoogleTest too) is scripts/setup-tests.sh's,
# which scripts/test.sh runs.
# Safe to run again: it only installs what is missing.
set -euo pipefail

PACKAGES=(
  cmake g++ make ninja-build ccache pkg-config
  qt6-base-dev
  liboscpack-dev
  libssl-dev
  libpcap-dev
  dpkg-dev file
)

. "$(dirname "${BASH_SOURCE[0]}")/packages.sh"
find_missing_packages "${PACKAGES[@]}"
install_missing_packages setup
