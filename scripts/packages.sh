# Installing the Debian packages a setup script needs, for scripts/setup.sh,
# setup-tests.sh and setup-windows.sh (sourced, not run). Sets SUDO (empty
# for root), which the scripts use for their other steps too.
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

# Fills the array missing with the packages named that are not installed.
find_missing_packages() {
  missing=()
  local p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
}

# Installs what is in missing, if anything, saying so under the name given.
install_missing_packages() {
  if [ "${#missing[@]}" -gt 0 ]; then
    echo "$1: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq
    $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}
