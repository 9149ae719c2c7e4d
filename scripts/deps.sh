#!/usr/bin/env bash
# Installs the Debian packages Clipvane needs when they are missing:
#   scripts/deps.sh run   what building and running the program needs
#   scripts/deps.sh all   that and everything the tests and benchmarks need
# Used by run.sh and test.sh.
set -euo pipefail

BUILD_PACKAGES=(
  cmake g++ make pkg-config
  qt6-base-dev qt6-tools-dev qt6-l10n-tools libx11-dev libx11-xcb-dev libxcb1-dev libxcb-keysyms1-dev libxcb-shm0-dev
  libxkbcommon-dev libgl-dev libcurl4-openssl-dev libjpeg62-turbo-dev nlohmann-json3-dev
  # the wlroots screen reader: wayland-client, wayland-scanner and xdg-output
  libwayland-dev wayland-protocols
  fonts-dejavu-core fonts-dejavu-extra
)
# run.sh starts a virtual display with a tray host when there is no display;
# qt6-wayland is Qt's wayland platform plugin, for running natively there.
RUN_PACKAGES=(xvfb xauth trayer x11-utils qt6-wayland)
TEST_PACKAGES=(
  # unit tests, benchmarks, the local HTTPS test server
  libgtest-dev libbenchmark-dev python3 openssl libjpeg-turbo-progs
  # end-to-end tests on Xvfb
  xdotool x11-xserver-utils x11-utils xclip imagemagick
  # end-to-end tests on a headless sway, each on a session bus of its own
  # (dbus-run-session)
  sway grim wtype wl-clipboard dbus-daemon dbus-bin
  # end-to-end tests on a headless KWin: the compositor, the fake input
  # protocol our key tool speaks, and swaybg for the outputs' pictures
  kwin-wayland plasma-wayland-protocols swaybg
  # the capture key through the desktop portal's global shortcuts on that
  # KWin: the portal, its KDE part (which hands the key to KWin's own
  # kglobalaccel) and the Qt 5 Wayland plug-in that part runs on
  xdg-desktop-portal xdg-desktop-portal-kde qtwayland5
  # end-to-end tests on a headless GNOME Shell: the shell, GNOME's part of
  # the desktop portal (the program's screen reader there) and gsettings for
  # the session's settings; gnome-settings-daemon for the part of it that
  # runs GNOME's custom shortcuts (gsd-media-keys), and the schemas of those
  gnome-shell xdg-desktop-portal-gnome libglib2.0-bin gnome-settings-daemon
  # setxkbmap, for the keyboard-layout cases
  x11-xkb-utils
  # the sanitizer build and the fuzz targets (libclang-rt-14-dev holds the
  # ASan, UBSan and libFuzzer runtimes, which clang does not pull in)
  clang libclang-rt-14-dev
  # checks of the desktop entry and the AppStream metadata
  desktop-file-utils appstream
)

case "${1:-all}" in
  run) wanted=("${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}") ;;
  all) wanted=("${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}") ;;
  *) echo "usage: $0 [run|all]" >&2; exit 2 ;;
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
