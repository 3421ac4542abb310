#!/usr/bin/env bash
# Installs what building and testing Emberline needs on a Debian 12 machine,
# when it is missing: the clang/lld AArch64 toolchain with the cross C++
# runtime, qemu-user, CMake and Ninja, RapidJSON, GoogleTest and Android's
# liblog for both architectures, Capstone (the decoder's reference), script
# and tmux (terminals for the tests of what the game shows on one), and
# clang-format and git (CI checks the format of the tracked sources).
set -euo pipefail

packages=(
  clang lld g++-aarch64-linux-gnu binutils-aarch64-linux-gnu llvm qemu-user cmake ninja-build
  rapidjson-dev libcapstone-dev
  libgtest-dev libgtest-dev:arm64
  android-liblog-dev android-liblog-dev:arm64
  bsdutils tmux
  clang-format git
)

sudo_if_needed() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ "${#missing[@]}" -eq 0 ] && exit 0

echo "Installing: ${missing[*]}" >&2
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  sudo_if_needed dpkg --add-architecture arm64
fi
sudo_if_needed apt-get update -qq
sudo_if_needed env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
