#!/usr/bin/env bash
# The guest instructions of one call of an AArch64 benchmark of the device
# build: runs it twice under qemu-aarch64, one instruction per translation
# block and every block's execution logged (so every instruction is one log
# line), with "--calls WHAT FEW" and "--calls WHAT MANY", and prints
#   (instructions of the second run - those of the first) / (MANY - FEW),
# which leaves out everything the two runs share (start-up, preparation, exit).
# A run now and then executes a few thousand instructions more than another of
# the same count (work that depends on where things were placed), so each count
# is the least of three runs, and the counts are large enough that what remains
# is a fraction of an instruction per call.
#
#   bench/count-instructions.sh PROGRAM WHAT [FEW MANY]     (default 1000 5000)
set -euo pipefail
if [[ $# -ne 2 && $# -ne 4 ]]; then
  echo "usage: $0 PROGRAM WHAT [FEW MANY]" >&2
  exit 2
fi
program=$1 what=$2 few=${3:-1000} many=${4:-5000}
here="$(cd "$(dirname "$0")" && pwd)"

# qemu 8.1 renamed -singlestep to -one-insn-per-tb; older ones know only the first.
if qemu-aarch64 --help | grep -q -- '-one-insn-per-tb'; then
  one_per_block=-one-insn-per-tb
else
  one_per_block=-singlestep
fi

# The executed instructions of one run: the log goes to its own descriptor,
# since the program may redirect its standard error.
count() {
  local lines
  lines=$("$here/../scripts/qemu-aarch64.sh" "$one_per_block" -d exec,nochain -D /dev/fd/4 \
            "$program" --calls "$what" "$1" 4>&1 >/dev/null 2>/dev/null | grep -c '^Trace '
          exit "${PIPESTATUS[0]}") || {
    echo "$0: $program --calls $what $1 failed" >&2
    exit 1
  }
  echo "$lines"
}

# The least of three runs.
least() {
  local best="" lines
  for _ in 1 2 3; do
    lines=$(count "$1")
    if [[ -z "$best" || "$lines" -lt "$best" ]]; then best=$lines; fi
  done
  echo "$best"
}

first=$(least "$few")
second=$(least "$many")
if [[ "$first" -eq 0 || "$second" -le "$first" ]]; then
  echo "$0: $program --calls $what: no instructions counted ($first, $second)" >&2
  exit 1
fi
awk -v a="$first" -v b="$second" -v n="$((many - few))" 'BEGIN { printf "%.1f\n", (b - a) / n }'
