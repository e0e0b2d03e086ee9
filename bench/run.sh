#!/usr/bin/env bash
# make bench: the whole-merge cases, then the micro-benchmarks.
set -euo pipefail
build=$1
# The static build, when given, runs beside the dynamic one on the large case.
WFMERGE_STATIC=${2:-} "$build/bench/wfmerge_bench" "$build/wfmerge" "$build/blockgen/wfmerge_gen"
"$build/bench/wfmerge_micro" --benchmark_min_time=0.2
