#!/usr/bin/env bash
# Every benchmark and one table of their figures. Builds the benchmarks of the
# host-release preset (the decoder and the signature scan, native and
# optimised) and of the device preset (the binding, the hook, the frame and the
# class dumps, run under qemu-aarch64), runs each benchmark RUNS times and
# prints, for every figure, the median of its runs (ours, the baseline and
# their ratio, each the median of its own) and its goal; then the guest
# instructions of one call of the hook, frame and binding benchmarks, counted
# under qemu (bench/count-instructions.sh), which do not vary from run to run.
# Exits 1 when a benchmark or a count ended with a failure; the table still holds
# every figure measured.
#
#   scripts/bench.sh [--runs RUNS] [--jobs JOBS]     (defaults: 5 runs, $EMBERLINE_JOBS or nproc jobs)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=5
jobs="${EMBERLINE_JOBS:-$(nproc)}"
while [[ $# -gt 0 ]]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    *) echo "usage: $0 [--runs RUNS] [--jobs JOBS]" >&2; exit 2 ;;
  esac
done

host_benchmarks=(decoder/decoder-bench sigscan/sigscan-bench)
device_benchmarks=(binding/binding-bench inline-hook/inline-hook-bench mod-frame/mod-frame-bench
                   class-dumps/class-dumps-bench)
build() {
  local preset=$1; shift
  echo "=== $preset: configure and build the benchmarks" >&2
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs" --target "${@##*/}" >/dev/null
}
scripts/setup.sh >&2
build host-release "${host_benchmarks[@]}"
build device "${device_benchmarks[@]}"

figures=$(mktemp)
trap 'rm -f "$figures"' EXIT
failed=()
for run in $(seq "$runs"); do
  for benchmark in "${host_benchmarks[@]}" "${device_benchmarks[@]}"; do
    echo "=== run $run of $runs: ${benchmark##*/}" >&2
    if [[ -x build/host-release/bench/$benchmark ]]; then
      command=(build/host-release/bench/"$benchmark")
    else
      command=(scripts/qemu-aarch64.sh build/device/bench/"$benchmark")
    fi
    # A benchmark that ends with a failure still gives the figures it printed.
    "${command[@]}" 2>/dev/null | grep $'^figure\t' | cut -f2- >>"$figures" || failed+=("${benchmark##*/}")
  done
done

# name, ours, baseline, unit, goal: counted once (a count is the same every run).
count() {
  local program=build/device/bench/$1 name=$2 ours=$3 baseline=$4 goal=$5 few=${6:-1000} many=${7:-5000}
  echo "=== counting the guest instructions of ${program##*/} --calls $ours / $baseline" >&2
  local oursCount baselineCount
  # A count that fails leaves its row out: an empty figure would read as 0.
  if oursCount=$(bench/count-instructions.sh "$program" "$ours" "$few" "$many") &&
    baselineCount=$(bench/count-instructions.sh "$program" "$baseline" "$few" "$many"); then
    printf '%s\t%s\t%s\tinsns\t%s\n' "$name" "$oursCount" "$baselineCount" "$goal" >>"$figures"
  else
    failed+=("count of ${program##*/} --calls $ours / $baseline")
  fi
}
count inline-hook/inline-hook-bench "hooked call, replacement passing the call on / direct call" passed-on direct "<= 17 insns"
count inline-hook/inline-hook-bench "hooked call, replacement working after the original / direct call" hooked direct "-"
count mod-frame/mod-frame-bench "rainbow frame / runtime_invoke of set_color" rainbow invoke "<= 250 insns"
count mod-frame/mod-frame-bench "idle frame / the game's own Update" idle own "-"
count binding/binding-bench "Init / its 200 dlsym calls" init dlsym "-" 1 3

echo
awk -F '\t' -v runs="$runs" '
  function median(list, count,   values, n, i, j, swap) {
    n = split(list, values, " ")
    for (i = 2; i <= n; ++i)
      for (j = i; j > 1 && values[j - 1] + 0 > values[j] + 0; --j) {
        swap = values[j]; values[j] = values[j - 1]; values[j - 1] = swap
      }
    return n % 2 ? values[(n + 1) / 2] : (values[n / 2] + values[n / 2 + 1]) / 2
  }
  {
    key = $1 "\t" $4
    if (!(key in seen)) { seen[key] = 1; order[++rows] = key; goal[key] = $5 }
    ours[key] = ours[key] " " $2
    baseline[key] = baseline[key] " " $3
    ratio[key] = ratio[key] " " ($3 != 0 ? $2 / $3 : 0)
  }
  END {
    printf "%-58s %14s %14s %-9s %7s  %s\n", "figure (median of " runs " runs; insns: counted)", "ours", "baseline", "unit", "ratio", "goal"
    for (row = 1; row <= rows; ++row) {
      key = order[row]
      split(key, parts, "\t")
      printf "%-58s %14.6g %14.6g %-9s %7.3g  %s\n", parts[1], median(ours[key]), median(baseline[key]), parts[2], median(ratio[key]), goal[key]
    }
  }' "$figures"
if [[ ${#failed[@]} -gt 0 ]]; then
  echo "ended with a failure (a fault, or a goal the program itself checks): ${failed[*]}" >&2
  exit 1
fi
