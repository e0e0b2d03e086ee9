#!/usr/bin/env bash
# Builds the release binary with every current compiler (Debian's g++ 11
# and 12, clang 13 to 16), warnings as errors, and runs the end-to-end
# suite on each binary (each case on both paths). The suite itself is the
# one the release build made (build/release/tests/e2e_tests).
#
# The clang builds compile the program in unity batches: clang reads the
# library headers of the newest g++ here, and the file-by-file builds of
# that g++ (release, plain, package, static) already show a missing
# include. g++ 11 brings its own library headers, so it compiles file by
# file.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
compilers=${COMPILERS:-g++-11 g++-12 clang++-13 clang++-14 clang++-15 clang++-16}
for cxx in $compilers; do
  # A compiler whose release build was checked already (SKIP_COMPILER, the
  # resolved path of its program) is not built again.
  if [ -n "${SKIP_COMPILER:-}" ] && [ "$(readlink -f "$(command -v "$cxx")")" = "$SKIP_COMPILER" ]; then
    echo "== $cxx: checked as the plain build"
    continue
  fi
  build=$root/build/cc-$cxx
  echo "== $cxx: $($cxx --version | head -n 1)"
  unity=OFF
  case $cxx in clang*) unity=ON ;; esac
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DCMAKE_CXX_COMPILER="$cxx" -DWFMERGE_WERROR=ON -DWFMERGE_UNITY=$unity >/dev/null
  cmake --build "$build" --target wfmerge -j "$(nproc)" >"$build/build.log" 2>&1 || {
    tail -n 30 "$build/build.log"
    echo "$cxx: the build failed"
    exit 1
  }
  bash "$root/tests/e2e_on.sh" "$build/wfmerge"
done
