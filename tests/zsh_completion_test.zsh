#!/usr/bin/env zsh
# The zsh completion, driven as a user drives it: an interactive zsh on a
# pseudo-terminal loads it with compinit, a line is typed with a Tab, and
# what the line editor then shows is checked, in a directory of sample files.
#   zsh -f tests/zsh_completion_test.zsh COMPLETION_DIR
emulate -L zsh
setopt extended_glob
zmodload zsh/zpty || { print "zsh_completion: no zsh/zpty"; exit 1 }
dir=${1:A}
source ${0:A:h}/completion_samples.sh
failed=0
n=0

zpty -b z zsh -f -i
zpty -w z "PS1='> '; unsetopt beep; fpath=($dir \$fpath); autoload -U compinit; compinit -u -D"
zpty -w z "print __E''NDSETUP__"
zpty -r z got "*__ENDSETUP__*" || { print "zsh_completion: the shell did not start"; exit 1 }

# What the terminal shows after typing $1 and a Tab, into $got: the text up
# to the end marker of a command sent after it, escape sequences taken out.
# (Not in a subshell: the pseudo-terminal is this shell's.)
got=""
shown() {
  (( n++ ))
  zpty -w -n z "$1"$'\t'
  zpty -w -n z $'\x15'  # ^U: the line is cleared (^C would drop what follows)
  zpty -w z "print __E''ND${n}__"
  local out
  zpty -r z out "*__END${n}__*" || { print "zsh_completion: no answer to '$1'"; exit 1 }
  got=${out//$'\e'\[[0-9;?]#[A-Za-z]/}
}

expect() {
  local typed=$1 word
  shift
  shown $typed
  for word in "$@"; do
    if [[ $word == !* ]]; then
      [[ $got == *${word#!}* ]] && { print "after '$typed': offered ${word#!}"; failed=1 }
    elif [[ $got != *$word* ]]; then
      print "after '$typed': '$word' not shown in: $got"
      failed=1
    fi
  done
}

# The mode word, then the mode's blocks but never its merged file.
expect "wfmerge c" "wfmerge centres "
expect "wfmerge U " "a.mat" "b.mat" "blocks/" 'with\ blank.mat' "!wann_u.mat" "!c.xyz"
expect "wfmerge U_dis " "a.mat" "wann_u.mat" "!c.xyz"
expect "wfmerge hr " "h.dat" "blocks/" "s_wsvec.dat" "!wann_hr.dat" "!a.mat"
expect "wfmerge wsvec " "s_wsvec.dat" "blocks/" "!wann_wsvec.dat" "!h.dat"
expect "wfmerge all " "blocks/" "!a.mat" "!h.dat" "!c.xyz"
expect "wfmerge centres c" "wfmerge centres c.xyz "
expect "wfmerge --strict centres " "blocks/" "c.xyz" "!wann_centres.xyz" "!a.mat"
# Options anywhere, values of -o any file.
expect "wfmerge U a.mat --sy" "wfmerge U a.mat --sync "
expect "wfmerge -o wann_c" "wfmerge -o wann_centres.xyz "
expect "wfmerge -q U -o wann_u" "wfmerge -q U -o wann_u.mat "
zpty -d z
(( failed == 0 )) && print "zsh completion: every offer as expected"
exit $failed
