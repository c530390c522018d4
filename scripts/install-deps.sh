#!/usr/bin/env bash
# Installs the Debian 12 packages that building and testing need.
# Idempotent and quiet when everything is already present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git
  clang libclang-rt-14-dev llvm lld
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev
  libegl-dev libgl-dev libepoxy-dev libegl-mesa0 libgl1-mesa-dri
  libstb-dev libpng-dev libjpeg62-turbo-dev
  libopenal-dev libsndfile1-dev
  liblua5.1-0-dev
  qt6-base-dev
  xvfb xauth qt6-qpa-plugins libxtst6
  libpugixml-dev libxxhash-dev
  locales
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
