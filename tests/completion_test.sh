#!/usr/bin/env bash
# The bash completion, sourced and called as bash calls it (COMP_WORDS,
# COMP_CWORD) in a directory of sample files: every offer is checked.
set -euo pipefail
source "$1"
source "$(dirname "$0")/completion_samples.sh"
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

all="--|--help|--no-progress|--output|--quiet|--strict|--summary|--sync|--version|-V|-h|-o|-q"
expect "U|U_dis|all|centres|hr|wsvec" wfmerge ""
expect "$all" wfmerge "-"
expect "--|--help|--no-progress|--output|--quiet|--strict|--summary|--sync|--version" wfmerge "--"
expect "--strict|--summary|--sync" wfmerge --quiet "--s"
expect "a.mat|b.mat|blocks|c.xyz|h.dat|notes.txt|s_wsvec.dat|wann_centres.xyz|wann_hr.dat|wann_u.mat|wann_wsvec.dat|with blank.mat" wfmerge -o ""
expect "a.mat|b.mat|blocks|c.xyz|h.dat|notes.txt|s_wsvec.dat|wann_centres.xyz|wann_hr.dat|wann_u.mat|wann_wsvec.dat|with blank.mat" wfmerge -qo ""
expect "U|U_dis|all|centres|hr|wsvec" wfmerge -qoout.mat ""
expect "U|U_dis|all|centres|hr|wsvec" wfmerge --summary run.json ""
expect "U|U_dis|all|centres|hr|wsvec" wfmerge --strict -- ""
expect "a.mat|b.mat|blocks|with blank.mat" wfmerge --output x.mat --strict U ""
expect "blocks|c.xyz" wfmerge -- centres ""
expect "centres" wfmerge "c"
expect "U|U_dis|all|centres|hr|wsvec" wfmerge --sync ""
# The merged file of the mode is never offered as a block.
expect "a.mat|b.mat|blocks|with blank.mat" wfmerge U ""
expect "a.mat|b.mat|blocks|with blank.mat" wfmerge U a.mat ""
expect "wann_centres.xyz|wann_hr.dat|wann_u.mat|wann_wsvec.dat" wfmerge -o wa
expect "b.mat|blocks" wfmerge --sync U b
expect "blocks|c.xyz" wfmerge centres ""
expect "c.xyz" wfmerge centres c
expect "a.mat|b.mat|blocks|wann_u.mat|with blank.mat" wfmerge U_dis ""
expect "blocks|h.dat|s_wsvec.dat|wann_wsvec.dat" wfmerge hr ""
expect "blocks|s_wsvec.dat" wfmerge wsvec ""
# Mode all takes directories: no file is offered.
expect "blocks" wfmerge all ""
# Options anywhere, until "--".
expect "$all" wfmerge U a.mat "-"
expect "a.mat|b.mat|blocks|c.xyz|h.dat|notes.txt|s_wsvec.dat|wann_centres.xyz|wann_hr.dat|wann_u.mat|wann_wsvec.dat|with blank.mat" wfmerge U a.mat -o ""
expect "a.mat|b.mat|blocks|with blank.mat" wfmerge U -q ""
expect "" wfmerge U -- "-"
expect "" wfmerge --help ""
expect "" wfmerge U -qV ""
[[ $failed == 0 ]] && echo "completion: every offer as expected"
exit $failed
