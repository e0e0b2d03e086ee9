#!/usr/bin/env bash
# The bash completion, sourced and called as bash calls it (COMP_WORDS,
# COMP_CWORD) in a directory of sample files: every offer is checked.
set -euo pipefail
source "$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
touch a.mat b.mat c.xyz notes.txt 'with blank.mat'
mkdir blocks
failed=0

# What the completion offers for the words given, the last being the one
# completed, sorted and joined by "|".
offers() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _wfmerge
  printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd'|' -
}

expect() {
  local want=$1
  shift
  local got
  got=$(offers "$@")
  if [[ $got != "$want" ]]; then
    echo "after '$*': offered '$got', expected '$want'"
    failed=1
  fi
}

expect "--|--help|--output|--quiet|--strict|--summary|--sync|--version|U|centres" wfmerge ""
expect "--|--help|--output|--quiet|--strict|--summary|--sync|--version" wfmerge "--"
expect "--strict|--summary|--sync" wfmerge --quiet "--s"
expect "a.mat|b.mat|blocks|c.xyz|notes.txt|with blank.mat" wfmerge -o ""
expect "U|centres" wfmerge --summary run.json ""
expect "U|centres" wfmerge --strict -- ""
expect "a.mat|b.mat|blocks|with blank.mat" wfmerge --output x.mat --strict U ""
expect "blocks|c.xyz" wfmerge -- centres ""
expect "centres" wfmerge "c"
expect "U|centres" wfmerge --sync ""
expect "a.mat|b.mat|blocks|with blank.mat" wfmerge U ""
expect "a.mat|b.mat|blocks|with blank.mat" wfmerge U a.mat ""
expect "b.mat|blocks" wfmerge --sync U b
expect "blocks|c.xyz" wfmerge centres ""
expect "c.xyz" wfmerge centres c
expect "" wfmerge --help ""
[[ $failed == 0 ]] && echo "completion: every offer as expected"
exit $failed
