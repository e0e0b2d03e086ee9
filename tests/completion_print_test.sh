#!/usr/bin/env bash
# wfmerge --completion SHELL prints the script that an install puts in
# place, byte for byte, for each shell; the bash one, sourced from the
# program's output as a user of the static binary does, completes as the
# installed file does; another shell's name is refused.
#   bash tests/completion_print_test.sh WFMERGE COMPLETION_DIR
set -euo pipefail
program=$(realpath "$1")
dir=$2
failed=0
for pair in bash:wfmerge.bash zsh:_wfmerge fish:wfmerge.fish; do
  shell=${pair%%:*}
  if ! cmp <("$program" --completion "$shell") "$dir/${pair#*:}"; then
    echo "wfmerge --completion $shell differs from completion/${pair#*:}"
    failed=1
  fi
done
PATH=$(dirname "$program"):$PATH bash "$(dirname "$0")/completion_test.sh" <("$program" --completion bash) ||
  failed=1
status=0
out=$("$program" --completion tcsh 2>/dev/null) || status=$?
err=$("$program" --completion tcsh 2>&1 >/dev/null) || true
want='wfmerge: no completion for the shell "tcsh"; there are bash, zsh and fish'
if [ "$status" != 2 ] || [ -n "$out" ] || [ "$err" != "$want" ]; then
  echo "--completion tcsh: status $status, output '$out', message '$err'"
  failed=1
fi
[ "$failed" = 0 ] && echo "completion scripts: each printed as installed"
exit "$failed"
