#!/usr/bin/env bash
# Installs wfmerge into a temporary prefix with `make install`, then runs the
# installed binary on the examples and checks the results, the manual page
# and the completions; `make uninstall` then removes what the install put
# there and the directories it made, and leaves what was there before.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
prefix=$(mktemp -d)
work=$(mktemp -d)
# The build's records of earlier installs (a developer's own) are set
# aside for the check and put back after it.
records=$root/build/release/installs
kept=$(mktemp -d)
if [ -d "$records" ]; then mv "$records" "$kept/installs"; fi
restore() {
  rm -rf "$prefix" "$work" "$records"
  if [ -d "$kept/installs" ]; then mv "$kept/installs" "$records"; fi
  rmdir "$kept"
}
trap restore EXIT

# A prefix as a user's ~/.local often is: a bin/ of other programs, and an
# empty share/man/.
mkdir -p "$prefix/bin" "$prefix/share/man"
echo "another program" >"$prefix/bin/other"
make -C "$root" install PREFIX="$prefix" >/dev/null
test -x "$prefix/bin/wfmerge"
test -f "$prefix/share/man/man1/wfmerge.1"
test -f "$prefix/share/bash-completion/completions/wfmerge"
test -f "$prefix/share/zsh/site-functions/_wfmerge"
test -f "$prefix/share/fish/vendor_completions.d/wfmerge.fish"
man -l "$prefix/share/man/man1/wfmerge.1" >/dev/null
# zsh finds the completion of an install under /usr/local with no set-up
# (its own fpath holds that prefix's site-functions), and one under any
# other prefix with the line INSTALL.md gives, fpath=(DIR $fpath): the
# completion test loads it that way from the installed file.
if command -v zsh >/dev/null; then
  zsh -f -c 'print -rl -- $fpath' | grep -qx /usr/local/share/zsh/site-functions || {
    echo "zsh's fpath lacks /usr/local/share/zsh/site-functions"; exit 1; }
  PATH=$prefix/bin:$PATH zsh -f "$root/tests/zsh_completion_test.zsh" "$prefix/share/zsh/site-functions" >/dev/null
fi

cp "$root"/examples/block1.mat "$root"/examples/block2.mat "$work"/
cp "$root"/examples/block1.xyz "$root"/examples/block2.xyz "$work"/
cd "$work"
"$prefix/bin/wfmerge" U block1.mat block2.mat >/dev/null
cmp wann_u.mat "$root/tests/modes/umatrix/cases/u_two_blocks/expected/wann_u.mat"
"$prefix/bin/wfmerge" centres block1.xyz block2.xyz >/dev/null
cmp wann_centres.xyz "$root/tests/modes/centres/cases/centres_two_blocks/expected/wann_centres.xyz"
# The papers beside it, and an uninstall that leaves nothing.
for doc in README.md CHANGELOG.md LICENSE; do test -f "$prefix/share/doc/wfmerge/$doc"; done
# Every file that the installed README links to is installed beside it.
docs=$prefix/share/doc/wfmerge
for link in $(grep -o '](\([^)#:]*\)[)#]' "$docs/README.md" | sed 's/^](//; s/[)#]$//' | sort -u); do
  test -e "$docs/$link" || { echo "the installed README links to $link, not installed"; exit 1; }
done
# Installed under two prefixes, an uninstall must be told which.
second=$(mktemp -d)
make -C "$root" install PREFIX="$second/usr" >/dev/null
if make -C "$root" uninstall >"$work/both.txt" 2>&1; then
  echo "make uninstall chose one of two installs"; exit 1
fi
grep -q "name one with PREFIX=" "$work/both.txt"
make -C "$root" uninstall PREFIX="$second/usr" >/dev/null
test -z "$(ls -A "$second")" || { echo "left after make uninstall: $(ls -A "$second")"; exit 1; }
rmdir "$second"
# The one install left is uninstalled without PREFIX, and says where.
said=$(make -s -C "$root" uninstall)
test "$said" = "uninstalled from $prefix" || { echo "make uninstall said: $said"; exit 1; }
left=$(cd "$prefix" && find . -mindepth 1 | LC_ALL=C sort | paste -sd' ' -)
if [ "$left" != "./bin ./bin/other ./share ./share/man" ]; then
  echo "left after make uninstall: $left (only what was there before should be)"
  exit 1
fi
echo "install check: installed binary, manual page and papers work, and uninstall removes them"
