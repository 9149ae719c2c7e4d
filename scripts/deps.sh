#!/usr/bin/env bash
# Installs the Debian packages Clipvane needs to build, run and test, when
# they are missing. Used by run.sh and test.sh.
set -euo pipefail

BUILD_PACKAGES=(
  cmake g++ make pkg-config
  qt6-base-dev libx11-dev libx11-xcb-dev libxcb1-dev libxcb-keysyms1-dev libxcb-shm0-dev
  libxkbcommon-dev libgl-dev libcurl4-openssl-dev libjpeg62-turbo-dev nlohmann-json3-dev
  fonts-dejavu-core fonts-dejavu-extra
)
RUN_PACKAGES=(xvfb xauth trayer x11-utils)
TEST_PACKAGES=(
  libgtest-dev libbenchmark-dev python3
  xdotool x11-xserver-utils x11-utils xclip imagemagick openssl libjpeg-turbo-progs
)

case "${1:-all}" in
  run) wanted=("${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}") ;;
  *) wanted=("${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}") ;;
esac

missing=()
for p in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

SUDO=()
[[ $(id -u) -eq 0 ]] || SUDO=(sudo)
echo "Installing missing packages: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
