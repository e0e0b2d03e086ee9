#!/usr/bin/env bash
# make uninstall: removes the files an install listed in MANIFEST, then each
# directory that held them, upwards as far as it is empty, but never PREFIX.
#   bash packaging/uninstall.sh MANIFEST PREFIX
set -euo pipefail
manifest=$1
prefix=$(cd "$2" && pwd)
while IFS= read -r file || [ -n "$file" ]; do
  [ -n "$file" ] || continue
  rm -f -- "$file"
  dir=$(dirname -- "$file")
  while [ "$dir" != "$prefix" ] && [ "${dir#"$prefix"/}" != "$dir" ] && rmdir -- "$dir" 2>/dev/null; do
    dir=$(dirname -- "$dir")
  done
done <"$manifest"
echo "uninstalled from $prefix"
