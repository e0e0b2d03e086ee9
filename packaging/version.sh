#!/usr/bin/env bash
# Prints the project's version, as the project() line of CMakeLists.txt
# gives it: the one place it is written. Every script and the Makefile ask
# here.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
version=$(sed -n 's/^project(wfmerge VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || { echo "packaging/version.sh: no project version in CMakeLists.txt" >&2; exit 1; }
echo "$version"
