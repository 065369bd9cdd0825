#!/usr/bin/env bash
# Installs the Debian packages the suite needs to build and test. Skips apt
# entirely when everything is already present, so re-runs cost nothing.
set -euo pipefail

PKGS=(
  cmake g++ pkg-config ninja-build ccache
  libgtest-dev libgmock-dev libbenchmark-dev
  libwxgtk3.2-dev liblcms2-dev liblcms2-utils libtiff-dev libtiff-tools zlib1g-dev
  libusb-1.0-0-dev libxrandr-dev libx11-dev libxtst-dev libcups2-dev
  libglu1-mesa-dev libgl-dev libgl1-mesa-dri libqhull-dev
  libgtk-3-dev
  xvfb xauth x11-xserver-utils x11-utils x11-apps imagemagick
  dbus-daemon dunst trayer fonts-wqy-microhei
  icc-profiles-free colord-data desktop-file-utils libglib2.0-bin
  argyll argyll-ref
  cups-daemon cups-client ghostscript
)

missing=()
for p in "${PKGS[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "bootstrap: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
