#!/usr/bin/env bash
# The main job: installs what is missing, builds what the demo needs (the game
# emberline-sim, the stand-in runtime and the mod) and plays the simulated game
# with Emberline: the demo script (every colour band, the rainbow going round
# once at full energy, and a fade). On a terminal it shows the bar live, at
# the game's pace; piped or redirected it prints the bar's colour after every
# call as CSV.
#
# The simulated device persists between runs, so an edit to its settings file
# changes the next run:
#   EMBERLINE_SIM_DEVICE   the device's folder (default build/sim-device), created
#                          on first use; its settings file is
#                          sdcard/Android/data/com.beatgames.beatsaber/files/mod_cfgs/emberline.json
#   EMBERLINE_JOBS         build jobs (default: the machine's cores)
# --fresh starts the device over (its settings file too). Other arguments go to
# emberline-sim (--help lists them; e.g. --svg bar.svg, --script FILE).
set -euo pipefail
cd "$(dirname "$0")/.."
fresh=false
arguments=()
for argument in "$@"; do
  if [ "$argument" = "--fresh" ]; then fresh=true; else arguments+=("$argument"); fi
done

scripts/setup.sh
echo "Building the simulated game, its runtime and the mod..." >&2
cmake --preset device >/dev/null
# CMake's progress goes to stderr, so that the game's CSV alone is on stdout.
cmake --build --preset device -j "${EMBERLINE_JOBS:-$(nproc)}" --target emberline-sim il2cpp emberline >&2

root="${EMBERLINE_SIM_DEVICE:-build/sim-device}"
if $fresh; then rm -rf "$root"; fi
mkdir -p "$root"
echo "Simulated device: $root (its settings: $root/sdcard/Android/data/com.beatgames.beatsaber/files/mod_cfgs/emberline.json)" >&2
live=()
if [ -t 1 ]; then live=(--live); fi
exec scripts/qemu-aarch64.sh build/device/sim/game/emberline-sim --device-root "$root" "${live[@]}" "${arguments[@]}"
