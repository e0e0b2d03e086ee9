#!/usr/bin/env bash
# Installs wfmerge into a temporary prefix with `make install`, then runs the
# installed binary on the examples and checks the results and the manual page.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
prefix=$(mktemp -d)
work=$(mktemp -d)
trap 'rm -rf "$prefix" "$work"' EXIT

make -C "$root" install PREFIX="$prefix" >/dev/null
test -x "$prefix/bin/wfmerge"
test -f "$prefix/share/man/man1/wfmerge.1"
test -f "$prefix/share/bash-completion/completions/wfmerge"
test -f "$prefix/share/zsh/vendor-completions/_wfmerge"
test -f "$prefix/share/fish/vendor_completions.d/wfmerge.fish"
man -l "$prefix/share/man/man1/wfmerge.1" >/dev/null

cp "$root"/examples/block1.mat "$root"/examples/block2.mat "$work"/
cp "$root"/examples/block1.xyz "$root"/examples/block2.xyz "$work"/
cd "$work"
"$prefix/bin/wfmerge" U block1.mat block2.mat >/dev/null
cmp wann_u.mat "$root/tests/modes/umatrix/cases/u_two_blocks/expected/wann_u.mat"
"$prefix/bin/wfmerge" centres block1.xyz block2.xyz >/dev/null
cmp wann_centres.xyz "$root/tests/modes/centres/cases/centres_two_blocks/expected/wann_centres.xyz"
# The papers beside it, and an uninstall that leaves nothing.
for doc in README.md CHANGELOG.md LICENSE; do test -f "$prefix/share/doc/wfmerge/$doc"; done
make -C "$root" uninstall PREFIX="$prefix" >/dev/null
left=$(find "$prefix" -mindepth 1 | head -n 5)
if [ -n "$left" ]; then
  echo "left after make uninstall: $left"
  exit 1
fi
echo "install check: installed binary, manual page and papers work, and uninstall removes them"
