#!/usr/bin/env bash
# make install: installs the build BUILD under PREFIX, and keeps for make
# uninstall a record of it in BUILD/installs/: the prefix, the files put
# there and the directories the install made (those that did not exist
# before), so that an uninstall removes exactly these.
#   bash packaging/install.sh BUILD PREFIX
set -euo pipefail
build=$1
prefix=$(realpath -m -- "$2")
records=$build/installs
# One record per prefix: installs under two prefixes are two records.
record=$records/$(printf '%s' "$prefix" | sha256sum | cut -c1-16)

# What the install will put where: the same install into a staging root
# first, which touches nothing under the prefix.
stage=$build/install-stage
rm -rf -- "$stage"
DESTDIR=$stage cmake --install "$build" --prefix "$prefix" >/dev/null
files=()
while IFS= read -r -d '' f; do files+=("${f#"$stage"}"); done < <(find "$stage" ! -type d -print0 | sort -z)
rm -rf -- "$stage"

# The directories of those files that do not exist yet: the install makes
# them. Those that a record of an earlier install here made stay its own.
made=()
if [ -f "$record" ]; then
  while IFS= read -r line; do
    [ "${line%% *}" = dir ] && [ -d "${line#dir }" ] && made+=("${line#dir }")
  done <"$record"
fi
for f in "${files[@]}"; do
  dir=$(dirname -- "$f")
  while [ "$dir" != / ] && [ ! -e "$dir" ]; do
    made+=("$dir")
    dir=$(dirname -- "$dir")
  done
done

cmake --install "$build" --prefix "$prefix"
mkdir -p -- "$records"
{
  echo "prefix $prefix"
  for f in "${files[@]}"; do echo "file $f"; done
  if [ ${#made[@]} -gt 0 ]; then printf 'dir %s\n' "${made[@]}" | sort -u; fi
} >"$record.new"
mv -- "$record.new" "$record"
