#!/usr/bin/env bash
# Bounded runs of every fuzz target: bash fuzz/run.sh BUILD_DIR SECONDS.
# Each target runs SECONDS on one core, as many at a time as there are
# cores (FUZZ_JOBS to choose). A crash, a sanitizer report or a way out
# other than a fatal report fails.
set -euo pipefail
build=$1
seconds=${2:-30}
jobs=${FUZZ_JOBS:-$(nproc)}
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# One target's run; its log is scratch/TARGET.log.
fuzz_one() {
  local target=$1 work=$scratch/$1
  mkdir "$work"
  cp -r "$here/corpus/$target/." "$work/"
  local dict=()
  case $target in whole_run|differential) dict=(-dict="$here/whole_run.dict") ;; esac
  ASAN_OPTIONS=allocator_may_return_null=1:max_allocation_size_mb=512:detect_leaks=1 \
    "$build/fuzz/fuzz_$target" "${dict[@]}" -max_total_time="$seconds" -max_len=4096 -timeout=20 \
    -close_fd_mask=2 -artifact_prefix="$build/fuzz/$target-" "$work" >"$scratch/$target.log" 2>&1
}

targets=(whole_run differential free_input edited_input fixed_format element_record)
declare -A pid_of
running=0
for target in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true  # each target's status is taken below
    running=$((running - 1))
  fi
  echo "fuzzing $target for ${seconds}s"
  fuzz_one "$target" &
  pid_of[$target]=$!
  running=$((running + 1))
done
failed=0
for target in "${targets[@]}"; do
  if wait "${pid_of[$target]}"; then
    echo "$target: $(grep -E "^(#[0-9]+.*(DONE|pulse)|Done)" "$scratch/$target.log" | tail -n 1)"
  else
    tail -n 40 "$scratch/$target.log"
    echo "fuzz_$target failed"
    failed=1
  fi
done
exit $failed
