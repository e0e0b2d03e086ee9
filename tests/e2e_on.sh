#!/usr/bin/env bash
# The release build's end-to-end suite (build/release/tests/e2e_tests) on
# another build of the program (each case runs both paths):
#   tests/e2e_on.sh PROGRAM [EMULATOR ARG...]
# With an emulator (qemu-aarch64 -L /usr/aarch64-linux-gnu, say) the suite
# runs the program through it, by a small wrapper.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=$(realpath "$1")
shift
runner=$program
if [ $# -gt 0 ]; then
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  runner=$scratch/wfmerge
  {
    echo '#!/usr/bin/env bash'
    printf 'exec'
    printf ' %q' "$@" "$program"
    echo ' "$@"'
  } >"$runner"
  chmod +x "$runner"
fi
WFTEST_PROGRAM=$runner "$root/build/release/tests/e2e_tests" --gtest_brief=1 | tail -n 25
