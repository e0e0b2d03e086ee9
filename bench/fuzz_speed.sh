#!/usr/bin/env bash
# Two builds of a fuzz target over the same inputs, in turn: A, B, B, A per
# round, each running every input in INPUT_DIR REP times in one process, on
# one core (CPU, default 0). Prints the milliseconds of each run, a round a
# line, and the sums. No corpus grows and no mutation runs, so both builds
# do exactly the same work:
#
#   bench/fuzz_speed.sh OLD/fuzz_whole_run NEW/fuzz_whole_run DIR [ROUNDS [REP]]
set -euo pipefail
if [ $# -lt 3 ]; then
  echo "usage: $0 TARGET_A TARGET_B INPUT_DIR [ROUNDS [REP]]" >&2
  exit 2
fi
a=$(realpath "$1")
b=$(realpath "$2")
dir=$3
rounds=${4:-4}
rep=${5:-5}
export ASAN_OPTIONS=${ASAN_OPTIONS:-allocator_may_return_null=1:max_allocation_size_mb=512:detect_leaks=1}
cd "$dir"
inputs=()
for ((i = 0; i < rep; i++)); do
  for f in *; do inputs+=("$f"); done
done
echo "${#inputs[@]} runs per build and turn; ms, A B B A"
sum_a=0
sum_b=0
for ((r = 1; r <= rounds; r++)); do
  line="round $r:"
  for who in a b b a; do
    target=$a
    [ "$who" = b ] && target=$b
    start=$(date +%s%N)
    taskset -c "${CPU:-0}" "$target" -timeout=30 -close_fd_mask=3 "${inputs[@]}" >/dev/null 2>&1
    end=$(date +%s%N)
    ms=$(((end - start) / 1000000))
    line="$line $ms"
    if [ "$who" = a ]; then sum_a=$((sum_a + ms)); else sum_b=$((sum_b + ms)); fi
  done
  echo "$line"
done
echo "A: $sum_a ms, B: $sum_b ms in all"
