#!/usr/bin/env bash
# The fish completion, asked as fish asks it (complete -C) in a directory
# of sample files: every offer is checked.
#   bash tests/fish_completion_test.sh COMPLETION_FILE
set -euo pipefail
completion=$(realpath "$1")
source "$(dirname "$0")/completion_samples.sh"
failed=0

# What fish offers for the command line given, sorted and joined by "|".
offers() {
  fish --no-config -c "source '$completion'; complete -C '$1'" | cut -f1 | LC_ALL=C sort |
    paste -sd'|' -
}

expect() {
  local got
  got=$(offers "$2")
  if [[ $got != "$1" ]]; then
    echo "after '$2': offered '$got', expected '$1'"
    failed=1
  fi
}

expect "U|U_dis|all|centres|hr|wsvec" "wfmerge "
expect "--help|--no-progress|--output|--quiet|--strict|--summary|--sync|--version" "wfmerge --"
# The mode's blocks, never its merged file; options anywhere.
expect "a.mat|b.mat|blocks/|with blank.mat" "wfmerge U "
expect "a.mat|b.mat|blocks/|with blank.mat" "wfmerge -o x.mat --strict U a.mat "
expect "blocks/|c.xyz" "wfmerge centres "
expect "a.mat|b.mat|blocks/|wann_u.mat|with blank.mat" "wfmerge U_dis "
expect "blocks/|h.dat|s_wsvec.dat|wann_wsvec.dat" "wfmerge hr "
expect "blocks/|s_wsvec.dat" "wfmerge wsvec "
expect "blocks/" "wfmerge all "
expect "--strict|--summary|--sync" "wfmerge U a.mat --s"
expect "a.mat|b.mat|blocks/|with blank.mat" "wfmerge U -- "
# The value of -o is any file.
expect "wann_centres.xyz|wann_hr.dat|wann_u.mat|wann_wsvec.dat" "wfmerge -o wann"
[[ $failed == 0 ]] && echo "fish completion: every offer as expected"
exit $failed
