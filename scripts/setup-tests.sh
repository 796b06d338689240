#!/usr/bin/env bash
# Installs what only the tests need on Debian 12, beside what building and
# running need (scripts/setup.sh): GoogleTest, the browser, a display and the network
# tools the end-to-end tests drive the program with, Python's WebSocket
# client, a comma-decimal locale, clang-format and clang (the format check,
# the fuzzer), lintian for the package, and the node packages of the tests
# and of the benchmark's peer.
#   scripts/setup-tests.sh [--windows]
# --windows: also what the Windows tests under Wine need (Wine, a display,
# unzip for the zip's check).
# scripts/test.sh and scripts/test-windows.sh run it. Safe to run again: it
# only installs what is missing.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

PACKAGES=(
  libgtest-dev
  chromium
  xvfb xauth
  tcpdump
  python3 python3-websockets
  liblo-tools
  iproute2 util-linux procps
  locales
  clang clang-format libclang-rt-14-dev
  lintian
)
if [ "${1:-}" = "--windows" ]; then
  # fonts-wine: Wine's own Tahoma and the other faces a Windows PC has.
  # Without it Wine lays the window's text out in the host's DejaVu Sans,
  # whose kerning tables its glyph positioning code (gdi32's GPOS lookup)
  # sometimes reads past: the program crashed laying out its text
  # in 1 of 17 end-to-end runs here, and in none of 70 with Tahoma.
  PACKAGES+=(wine64 fonts-wine unzip)
fi

. "$(dirname "${BASH_SOURCE[0]}")/packages.sh"
find_missing_packages "${PACKAGES[@]}"
# Node.js and npm may come from another source than Debian's packages;
# only ask for Debian's when the commands are missing.
if ! command -v npm >/dev/null 2>&1; then missing+=(nodejs npm); fi

install_missing_packages setup-tests

# A comma-decimal locale, used by the tests that prove the wire format
# does not depend on the user's locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf8$'; then
  echo "setup-tests: generating de_DE.UTF-8"
  if [ -f /etc/locale.gen ]; then
    $SUDO sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  fi
  $SUDO locale-gen >/dev/null
fi

# Node packages used by the tests (a third-party WebSocket client, the
# browser driver, TypeScript, and the gesture and drawing libraries the web
# module is tried with); they live in tests/node and never download a
# browser. npm ls (offline) fails when one listed in package.json is
# missing, so a package added later is installed into an existing folder too.
if [ -f "$here/tests/node/package.json" ] && ! (cd "$here/tests/node" && npm ls --silent >/dev/null 2>&1); then
  echo "setup-tests: installing node test packages"
  (cd "$here/tests/node" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm install --no-audit --no-fund --silent)
fi

# The browser TUIO client library (tuio-client, with osc-js) that the
# end-to-end test of --tuio-ws-port builds its page on, in tests/e2e/tuio-page.
if [ -f "$here/tests/e2e/tuio-page/package.json" ] && ! (cd "$here/tests/e2e/tuio-page" && npm ls --silent >/dev/null 2>&1); then
  echo "setup-tests: installing the TUIO page's packages"
  (cd "$here/tests/e2e/tuio-page" && npm install --no-audit --no-fund --silent)
fi

# The benchmark's peer, a Node relay on the osc and ws packages, in
# bench/node (its optional serial-port support is left out).
if [ -f "$here/bench/node/package.json" ] && ! (cd "$here/bench/node" && npm ls --silent >/dev/null 2>&1); then
  echo "setup-tests: installing node bench packages"
  (cd "$here/bench/node" && npm install --no-audit --no-fund --silent --omit=optional)
fi

if [ "${1:-}" = "--windows" ]; then
  # Debian installs wine64's loader in its library folder, not on PATH.
  wine="$(dpkg -L wine64 | grep -E '/wine64$' | head -n 1)"
  if [ -z "$wine" ] || [ ! -x "$wine" ]; then
    echo "setup-tests: wine64's loader not found (dpkg -L wine64)" >&2
    exit 1
  fi
fi
