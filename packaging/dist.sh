#!/usr/bin/env bash
# make dist: wfmerge-VERSION.tar.gz, the tracked files of the checked-out
# commit. The tarball is made by `git archive`, so its bytes depend on the
# commit alone: every entry carries the commit's time and owner 0, the
# entries come in the repository's order, and gzip writes no name or time.
# Two clones of one commit give the same tarball.
#
# A tree with uncommitted changes to tracked files is refused, since its
# tarball would not be the commit's; ALLOW_DIRTY=1 packs the changes too
# (such a tarball is stamped with the time it was made).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
version=$1
name=wfmerge-$version
cd "$root"
if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1 ||
  [ "$(git rev-parse --show-toplevel)" != "$root" ]; then
  echo "make dist: $root is not a git checkout of the project; a source tarball is made from" \
    "a git clone (an unpacked tarball builds as it stands: cmake --preset release)" >&2
  exit 1
fi
tree=HEAD
changes=$(git status --porcelain --untracked-files=no)
if [ -n "$changes" ]; then
  if [ "${ALLOW_DIRTY:-0}" != 1 ]; then
    echo "make dist: tracked files have uncommitted changes:" >&2
    echo "$changes" | head -n 20 >&2
    echo "commit them, or pack them anyway with: make dist ALLOW_DIRTY=1" >&2
    exit 1
  fi
  # A commit of the working tree's tracked files, made without touching
  # any branch, the index or the stash.
  tree=$(git stash create)
fi
out=$root/$name.tar.gz
# The version it was made from, which a tarball cannot read from a history:
# the same bytes for the same commit.
git archive --format=tar --prefix="$name/" --add-virtual-file="$name/.version:$version" "$tree" |
  gzip -n -9 >"$out.part"
mv "$out.part" "$out"
echo "$name.tar.gz"
