#!/usr/bin/env bash
# Bounded runs of every fuzz target: bash fuzz/run.sh BUILD_DIR SECONDS.
# A crash, a sanitizer report or a way out other than a fatal report fails.
set -euo pipefail
build=$1
seconds=${2:-30}
here=$(cd "$(dirname "$0")" && pwd)
for target in free_input edited_input whole_run fixed_format element_record differential; do
  work=$(mktemp -d)
  cp -r "$here/corpus/$target/." "$work/"
  dict=()
  case $target in whole_run|differential) dict=(-dict="$here/whole_run.dict") ;; esac
  echo "fuzzing $target for ${seconds}s"
  ASAN_OPTIONS=allocator_may_return_null=1:max_allocation_size_mb=512:detect_leaks=1 \
    "$build/fuzz/fuzz_$target" "${dict[@]}" -max_total_time="$seconds" -max_len=4096 -timeout=20 -close_fd_mask=2 \
    -artifact_prefix="$build/fuzz/$target-" "$work" >"$work.log" 2>&1 || {
      tail -n 40 "$work.log"; echo "fuzz_$target failed"; exit 1; }
  grep -E "^(#[0-9]+.*(DONE|pulse)|Done)" "$work.log" | tail -n 2
  rm -rf "$work" "$work.log"
done
