#!/usr/bin/env bash
# The program on 64-bit Arm, checked on this machine:
#   - the release program and the unit tests cross-build with
#     g++-aarch64-linux-gnu and warnings as errors;
#   - the unit tests (the kernels' tests among them) pass under qemu-user;
#   - the end-to-end suite passes on the cross-built program under
#     qemu-user, each case on both paths;
#   - make static ARCH=aarch64 (tests/static_check.sh).
# Needs the release build's end-to-end suite (make release).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=build/aarch64

# The JSON headers alone, not the machine's include folder.
mkdir -p "$build/json-include"
ln -sfn /usr/include/nlohmann "$build/json-include/nlohmann"
# In unity batches: the static aarch64 build below compiles file by file.
cmake -S . -B "$build" -G Ninja --toolchain cmake/aarch64-linux-gnu.cmake -DCMAKE_BUILD_TYPE=Release \
  -DWFMERGE_WERROR=ON -DWFMERGE_UNITY=ON -DBUILD_TESTING=ON "-DWFMERGE_JSON_INCLUDE=$root/$build/json-include" >/dev/null
# The build's own lines are kept for a failure: ninja writes its errors to
# standard output.
cmake --build "$build" -j "$(nproc)" --target wfmerge unit_tests >"$build/build.log" 2>&1 || {
  tail -n 60 "$build/build.log"
  exit 1
}

echo "== unit tests under qemu-aarch64"
qemu-aarch64 -L /usr/aarch64-linux-gnu "$build/tests/unit_tests" --gtest_brief=1 | tail -n 25

echo "== end-to-end suite on the aarch64 program under qemu-aarch64"
bash tests/e2e_on.sh "$build/wfmerge" qemu-aarch64 -L /usr/aarch64-linux-gnu

echo "== make static ARCH=aarch64"
bash tests/static_check.sh aarch64
