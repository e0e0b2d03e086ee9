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
DEB_BUILD_OPTIONS="nocheck parallel=$(nproc)" dpkg-buildpackage -us -uc -b --build-profiles=nocheck >"$work/build.log" 2>&1 || {
  tail -n 40 "$work/build.log"
  exit 1
}
cp "$work"/wfmerge_*.deb "$root"/
ls "$root"/wfmerge_*.deb
