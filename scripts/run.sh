#!/usr/bin/env bash
# The main job: installs what is missing, builds the device preset and plays the
# simulated game with Emberline on a fresh simulated device: the demo script
# (every colour band, a stretch at full energy with the rainbow, and a fade),
# printing the bar's colour after every call as CSV. Arguments go to
# emberline-sim (--help lists them; e.g. --svg bar.svg, --script FILE).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset device >/dev/null
cmake --build --preset device -j "$(nproc)" >/dev/null
root="$(pwd)/build/device/fresh-device"
rm -rf "$root"
exec scripts/qemu-aarch64.sh build/device/sim/game/emberline-sim --device-root "$root" "$@"
