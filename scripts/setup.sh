#!/usr/bin/env bash
# Installs what Quorvel needs to build and run on Debian 12: the compilers
# and build tools, the libraries it links (Qt 6, oscpack, OpenSSL, libpcap
# for the TUIO sender), GoogleTest and Google Benchmark (the default build
# compiles the tests and benchmarks), and what cpack needs for the Debian
# package. What only the tests need is scripts/setup-tests.sh's, which
# scripts/test.sh runs.
# Safe to run again: it only installs what is missing.
set -euo pipefail

PACKAGES=(
  cmake g++ make ninja-build ccache pkg-config
  qt6-base-dev
  liboscpack-dev
  libssl-dev
  libpcap-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  dpkg-dev file
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
