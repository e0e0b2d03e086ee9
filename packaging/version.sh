#!/usr/bin/env bash
# Prints the project's version. Plain: the release number, as the project()
# line of CMakeLists.txt gives it, the one place it is written. With
# --full: the version a build is stamped with (--version, the summary, the
# names of the tarballs). At the commit that set the release number, and in
# a checkout with no history, that is the number; N commits after it,
# NUMBER+N.gHASH, HASH the checked-out commit's. A source tarball holds its
# own in .version (make dist writes it), since it has no history.
#   bash packaging/version.sh [--full]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
version=$(sed -n 's/^project(wfmerge VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || { echo "packaging/version.sh: no project version in CMakeLists.txt" >&2; exit 1; }
if [ "${1:-}" != --full ]; then
  echo "$version"
  exit 0
fi
if [ -f "$root/.version" ]; then
  cat "$root/.version"
  exit 0
fi
if command -v git >/dev/null 2>&1 &&
  [ "$(git -C "$root" rev-parse --show-toplevel 2>/dev/null)" = "$root" ]; then
  # The last commit that changed the release number, found from the
  # history of the line that holds it: no tag is needed.
  set_at=$(git -C "$root" log -n 1 --format=%H -G '^project\(wfmerge VERSION' -- CMakeLists.txt)
  if [ -n "$set_at" ]; then
    since=$(git -C "$root" rev-list --count "$set_at..HEAD")
    if [ "$since" -gt 0 ]; then
      echo "$version+$since.g$(git -C "$root" rev-parse --short=7 HEAD)"
      exit 0
    fi
  fi
fi
echo "$version"
