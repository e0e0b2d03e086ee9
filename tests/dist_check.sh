#!/usr/bin/env bash
# make dist as a packager meets it:
#   - two clones of one commit, checked out at different times, give a
#     tarball of the same bytes;
#   - the tarball holds the committed files and no others, but .version,
#     which holds the version it was packed with;
#   - a tracked file changed and not committed is refused, and packed with
#     ALLOW_DIRTY=1;
#   - outside a git checkout (an unpacked tarball) it fails and says why,
#     leaving no tarball.
# Checks the commit checked out in this repository.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
version=$(bash "$root/packaging/version.sh" --full)
tarball=wfmerge-$version.tar.gz
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "dist check: $*"; exit 1; }

commit=$(git -C "$root" rev-parse HEAD)
for clone in one two; do
  git clone -q --no-local "$root" "$scratch/$clone"
  git -C "$scratch/$clone" checkout -q --detach "$commit"
done
# The second clone's files get other times, as a later checkout would.
find "$scratch/two" -path "$scratch/two/.git" -prune -o -type f -exec touch -d '2001-02-03 04:05' {} +
make -s -C "$scratch/one" dist >/dev/null
make -s -C "$scratch/two" dist >/dev/null
cmp "$scratch/one/$tarball" "$scratch/two/$tarball" || fail "two clones of $commit give different tarballs"

# The committed files, all under the one top folder, and .version, which
# gives a build of the unpacked source the version it was packed with.
diff <({ git -C "$root" ls-tree -r --name-only "$commit"; echo .version; } | LC_ALL=C sort) \
  <(tar -tzf "$scratch/one/$tarball" | grep -v '/$' | sed "s,^wfmerge-$version/,," | LC_ALL=C sort) ||
  fail "the tarball does not hold exactly the committed files and .version"
test "$(tar -xzOf "$scratch/one/$tarball" "wfmerge-$version/.version")" = "$version" ||
  fail "the tarball's .version is not $version"

# A changed tracked file: refused, then packed when asked.
echo "# changed" >>"$scratch/one/README.md"
rm "$scratch/one/$tarball"
if make -s -C "$scratch/one" dist >"$scratch/out" 2>&1; then fail "a changed tree was packed"; fi
grep -q "uncommitted changes" "$scratch/out" || fail "the refusal does not say why: $(cat "$scratch/out")"
grep -q "README.md" "$scratch/out" || fail "the refusal does not name the changed file"
test ! -e "$scratch/one/$tarball" || fail "a refused make dist left a tarball"
make -s -C "$scratch/one" dist ALLOW_DIRTY=1 >/dev/null
tar -xzOf "$scratch/one/$tarball" "wfmerge-$version/README.md" | tail -n 1 | grep -qx "# changed" ||
  fail "ALLOW_DIRTY=1 did not pack the change"
git -C "$scratch/one" diff --quiet -- README.md && fail "ALLOW_DIRTY=1 undid the change"

# Outside git: the unpacked tarball.
mkdir "$scratch/unpacked"
tar -xzf "$scratch/two/$tarball" -C "$scratch/unpacked"
if make -s -C "$scratch/unpacked/wfmerge-$version" dist >"$scratch/out" 2>&1; then
  fail "make dist succeeded outside a git checkout"
fi
grep -q "is not a git checkout" "$scratch/out" || fail "outside git it does not say why: $(cat "$scratch/out")"
test ! -e "$scratch/unpacked/wfmerge-$version/$tarball" || fail "make dist outside git left a tarball"
echo "dist check: $tarball is the same from two clones; dirty and non-git trees refused"
