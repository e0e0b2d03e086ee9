#!/usr/bin/env bash
# make uninstall: removes what make install put under a prefix, as its
# record in BUILD/installs/ lists it (packaging/install.sh): the files, then
# the directories the install made, deepest first, where they are left
# empty. PREFIX names the install; given none, the build's only install.
#   bash packaging/uninstall.sh BUILD [PREFIX]
set -euo pipefail
build=$1
records=$build/installs
shopt -s nullglob
known=("$records"/*)
prefix_of() { sed -n '1s/^prefix //p' "$1"; }

if [ $# -ge 2 ] && [ -n "$2" ]; then
  prefix=$(realpath -m -- "$2")
  record=$records/$(printf '%s' "$prefix" | sha256sum | cut -c1-16)
  if [ ! -f "$record" ]; then
    echo "make uninstall: nothing was installed under $prefix from $build"
    for r in "${known[@]}"; do echo "  (installed under $(prefix_of "$r"))"; done
    exit 1
  fi
elif [ ${#known[@]} -eq 0 ]; then
  echo "make uninstall: nothing was installed from $build"
  exit 1
elif [ ${#known[@]} -gt 1 ]; then
  echo "make uninstall: $build was installed under more than one prefix; name one with PREFIX=:"
  for r in "${known[@]}"; do echo "  make uninstall PREFIX=$(prefix_of "$r")"; done
  exit 1
else
  record=${known[0]}
  prefix=$(prefix_of "$record")
fi

dirs=()
while IFS= read -r line; do
  case $line in
    "file "*) rm -f -- "${line#file }" ;;
    "dir "*) dirs+=("${line#dir }") ;;
  esac
done <"$record"
# Deepest first: a directory's own directories go before it.
left=()
if [ ${#dirs[@]} -gt 0 ]; then
  while IFS= read -r dir; do
    [ -d "$dir" ] || continue
    rmdir -- "$dir" 2>/dev/null || left+=("$dir")
  done < <(printf '%s\n' "${dirs[@]}" | awk '{ print gsub("/", "/"), $0 }' | sort -rn | cut -d' ' -f2-)
fi
rm -f -- "$record"
echo "uninstalled from $prefix"
for dir in "${left[@]}"; do echo "  kept $dir, which holds files of others"; done
