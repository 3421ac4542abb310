#!/usr/bin/env bash
# The main job: installs what is missing, builds the device preset and runs
# Emberline on a fresh simulated device. Arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset device >/dev/null
cmake --build --preset device -j "$(nproc)" >/dev/null
root="$(pwd)/build/device/fresh-device"
rm -rf "$root"
export EMBERLINE_DEVICE_ROOT="$root"
mkdir -p "$root/sdcard/Android/data/com.beatgames.beatsaber/files"
exec qemu-aarch64 -L /usr/aarch64-linux-gnu build/device/tools/preview/emberline-preview "$@"
