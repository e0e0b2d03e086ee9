#!/usr/bin/env bash
# The layers of src/: each folder may include its own headers and those of
# the folders listed for it, all below it. An include that runs back up or
# sideways fails the check, with the file and the line. The merges, each a
# folder of its own that may include every layer beneath it but not another
# merge, are those the build names (wfmerge_add_merge), or without them
# every folder that is not a layer.
#   bash tests/layering.sh [SRC_DIR [MERGE...]]
set -euo pipefail
src=${1:-$(cd "$(dirname "$0")/../src" && pwd)}
shift || true

# folder: the folders it may include, from the bottom up.
declare -A allowed=(
  [base]=""
  [simd]="base"
  [text]="base simd"
  [files]="base simd text"
  [records]="base simd text files"
  [console]="base text files records"
  [passes]="base text console files records"
)
merges=("$@")
if [ ${#merges[@]} -eq 0 ]; then
  for dir in "$src"/*/; do
    folder=$(basename "$dir")
    [ -n "${allowed[$folder]+set}" ] || [ "$folder" = driver ] || merges+=("$folder")
  done
fi
for merge in "${merges[@]}"; do
  allowed[$merge]="base simd text console files records passes"
done
allowed[driver]="base simd text console files records passes ${merges[*]}"

status=0
for dir in "$src"/*/; do
  folder=$(basename "$dir")
  if [ -z "${allowed[$folder]+set}" ]; then
    echo "src/$folder: a folder the layering does not know; give it its place in tests/layering.sh"
    status=1
    continue
  fi
  while IFS=: read -r file line include; do
    target=$(sed -n 's/^#include "\([^/"]*\)\/.*/\1/p' <<<"$include")
    [ -z "$target" ] || [ "$target" = "$folder" ] && continue
    case " ${allowed[$folder]} " in
      *" $target "*) ;;
      *)
        echo "${file#"$src"/}:$line: $folder may not include $target: $include"
        status=1
        ;;
    esac
  done < <(grep -Hn '^#include "' "$dir"* 2>/dev/null || true)
done
[ $status -eq 0 ] && echo "layering: every include of src/ runs down its layers"
exit $status
