#!/usr/bin/env bash
# Installs whatever the scoreboard needs to build, run and test that is not yet on this
# Debian 12 machine. Only Debian's own packages; nothing is downloaded from elsewhere.
#   tools/install-deps.sh                  everything the scoreboard and its tests need
#   tools/install-deps.sh --only PACKAGE...   only the packages named (a cross build's own)
set -euo pipefail

if [ "${1:-}" = --only ]; then
  shift
  packages=("$@")
else
  packages=(
    build-essential cmake ninja-build pkg-config git
    qt6-base-dev qt6-serialport-dev libqt6serialport6 qt6-qpa-plugins libgl-dev
    libasound2-dev alsa-utils
    fonts-liberation fontconfig
    libbenchmark-dev
    clang libclang-rt-14-dev
    xvfb x11-utils x11-apps xdotool openbox libx11-dev libxext-dev libxfixes-dev
    qt6-wayland weston
    clang-format
    qt6-websockets-dev
    chromium
    linux-perf
    dpkg-dev fakeroot file lintian appstream desktop-file-utils
    iproute2
  )
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
