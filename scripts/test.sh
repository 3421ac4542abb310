#!/usr/bin/env bash
# Every test of both presets: installs what is missing, builds the device build
# (AArch64, run under qemu-aarch64) and the host build (GCC with sanitizers),
# and runs ctest in each. EMBERLINE_JOBS sets the build and test jobs
# (default: the machine's cores).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs="${EMBERLINE_JOBS:-$(nproc)}"
for preset in host device; do
  echo "=== $preset: configure and build" >&2
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "=== $preset: test" >&2
  ctest --preset "$preset" -j "$jobs"
done
