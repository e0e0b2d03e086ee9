#!/usr/bin/env bash
# The checks of .clang-tidy on every source file of src/, compiled file by
# file (a build of its own, without the tests): a warning fails.
#   bash tests/tidy.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/tidy}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DWFMERGE_UNITY=OFF \
  -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
# The headers that the build generates (the version, the completion scripts).
cmake --build "$build" --target wfmerge_generated >/dev/null
cd "$root"
git ls-files 'src/*.cpp' | xargs -P "$(nproc)" -n 4 clang-tidy -p "$build" --quiet 2>&1 |
  grep -v "warnings generated\|^Suppressed\|^Use -header-filter" >"$build/tidy.log" || true
if grep -q "warning:\|error:" "$build/tidy.log"; then
  cat "$build/tidy.log"
  exit 1
fi
echo "tidy: every source file passes .clang-tidy"
