#!/usr/bin/env bash
# make deb: builds wfmerge_VERSION_ARCH.deb with debhelper from the tracked
# files (the tarball of make dist), in a directory of its own, and leaves
# the package in the project's root. The tests are not run here
# (DEB_BUILD_OPTIONS=nocheck): make test runs them. It compiles on every
# core.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tarball=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tar -xzf "$tarball" -C "$work"
cd "$work"/wfmerge-*/
# Between releases the package says so too: its version is the one the
# build is stamped with (NUMBER+N.gHASH, which Debian orders after NUMBER),
# in an entry put before the release's in the copy's changelog, dated as
# the commit is (the tarball's files bear its time), so that a rebuild
# gives the same package.
version=$(bash packaging/version.sh --full)
released=$(dpkg-parsechangelog -S Version)
if [ "$version" != "$released" ]; then
  maintainer=$(sed -n 's/^ -- \(.*>\)  .*/\1/p' debian/changelog | head -n 1)
  {
    printf 'wfmerge (%s) UNRELEASED; urgency=medium\n\n' "$version"
    printf '  * Built from a commit after the release of %s.\n\n' "$released"
    printf ' -- %s  %s\n\n' "$maintainer" "$(LC_ALL=C date -u -R -r CMakeLists.txt)"
    cat debian/changelog
  } >debian/changelog.new
  mv debian/changelog.new debian/changelog
fi
DEB_BUILD_OPTIONS="nocheck parallel=$(nproc)" dpkg-buildpackage -us -uc -b --build-profiles=nocheck >"$work/build.log" 2>&1 || {
  tail -n 40 "$work/build.log"
  exit 1
}
cp "$work"/wfmerge_*.deb "$root"/
ls "$root"/wfmerge_*.deb
