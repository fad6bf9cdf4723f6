#!/usr/bin/env bash
# Installs the Debian packages the build needs, only when one is missing.
# Sourced by ./run and ./test.
#
# Kept to what --no-install-recommends brings: every header the build includes and every
# library it links comes from one of these or from their hard dependencies.
set -euo pipefail

VIRELLAN_PACKAGES=(
  g++ cmake ninja-build ccache pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev fontconfig fonts-dejavu-core
  qt6-multimedia-dev fonts-symbola
  libcurl4-openssl-dev ca-certificates
  libxml2-dev
  libsqlitecpp-dev libsqlite3-dev
  nlohmann-json3-dev
  libcpp-httplib-dev
  libbenchmark-dev
  xvfb xauth
)

# Further packages a preset needs beyond the list above.
virellan_preset_packages() {
  case "$1" in
    clang) echo clang ;;
  esac
}

# Arguments name packages wanted on top of VIRELLAN_PACKAGES.
virellan_ensure_deps() {
  local missing=()
  local pkg
  for pkg in "${VIRELLAN_PACKAGES[@]}" "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$pkg")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing missing packages: ${missing[*]}"
  local sudo_cmd=""
  [ "$(id -u)" = 0 ] || sudo_cmd="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get update -q
  $sudo_cmd apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# Configures (once) and builds one preset; further arguments name the targets to build
# (everything when none are given).
virellan_build() {
  local preset=$1
  shift
  if [ ! -f "build/$preset/build.ninja" ]; then
    cmake --preset "$preset"
  fi
  if [ $# -gt 0 ]; then
    cmake --build --preset "$preset" --target "$@"
  else
    cmake --build --preset "$preset"
  fi
}
