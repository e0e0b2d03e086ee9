#!/usr/bin/env bash
# The README's examples for scripts, each run as it stands, in a directory
# of the example blocks, with the program built here first on the PATH.
#   bash tests/readme_examples.sh README.md PROGRAM_DIR EXAMPLES_DIR
set -euo pipefail
readme=$1
PATH="$(cd "$2" && pwd):$PATH"
export PATH
examples=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The code block after the line "<!-- example: KIND -->".
example() {
  awk -v kind="$1" '
    $0 == "<!-- example: " kind " -->" { found = 1; next }
    found && /^```/ { if (inside) exit; inside = 1; next }
    inside { print }
  ' "$readme"
}

status=0
for kind in shell python; do
  code=$(example "$kind")
  if [ -z "$code" ]; then
    echo "README.md has no $kind example"
    status=1
    continue
  fi
  dir="$work/$kind"
  mkdir -p "$dir"
  cp "$examples"/block1.mat "$examples"/block2.mat "$examples"/block1.xyz "$examples"/block2.xyz "$dir"/
  if [ "$kind" = shell ]; then
    out=$(cd "$dir" && bash -c "$code" 2>&1) || { echo "the shell example failed: $out"; status=1; }
    expected="merged: centres.xyz
u.mat"
  else
    out=$(cd "$dir" && python3 -c "$code" 2>&1) || { echo "the python example failed: $out"; status=1; }
    expected="5 bands, 3344 bytes in wann_u.mat"
  fi
  if [ "$out" != "$expected" ]; then
    echo "the $kind example printed:"
    echo "$out"
    echo "where this was expected:"
    echo "$expected"
    status=1
  fi
done
[ $status -eq 0 ] && echo "readme examples: both run as the README says"
exit $status
