#!/usr/bin/env bash
# Installs the Debian packages that building and testing Mirel needs, when
# any is missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ ccache pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libunicorn-dev libtomcrypt-dev libtommath-dev libmbedtls-dev libfdt-dev zlib1g-dev
  libwolfssl-dev libsodium-dev
  device-tree-compiler nlohmann-json3-dev libssl-dev
  gcc-aarch64-linux-gnu gcc-arm-linux-gnueabihf binutils binutils-aarch64-linux-gnu
  binutils-arm-linux-gnueabihf
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}" >&2
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
