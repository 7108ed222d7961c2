#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those that are missing.
# Usage: scripts/setup.sh [--fuzz]   (--fuzz adds clang and its fuzzing runtime)
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache git
  qt6-base-dev
  libjpeg62-turbo-dev libtiff-dev libraw-dev zlib1g-dev libomp-dev
  libpng-dev libwebp-dev libheif-dev liblcms2-dev libjxl-dev
  libheif-examples webp imagemagick
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-liberation2 xvfb xauth xdotool python3
  xdg-utils
  openbox x11-utils desktop-file-utils xclip
  poppler-utils
  libjpeg-turbo-progs  # djpeg: the decode time bench/first_picture.sh compares with
)
if [[ "${1:-}" == "--fuzz" ]]; then
  packages+=(clang libclang-rt-14-dev)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  if [[ $(id -u) -ne 0 ]]; then
    SUDO=sudo
  else
    SUDO=
  fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  # qt6-base-dev pulls in a desktop's worth of recommends; none are needed.
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
