# bash completion for wfmerge: the mode words and options first, then the
# block files of the mode chosen (*.mat for U, *.xyz for centres) and
# directories to find them in.

_wfmerge_files() {
  local IFS=$'\n'
  COMPREPLY=($(compgen -f -X "!*.$1" -- "$2") $(compgen -d -- "$2"))
  # Directories end in a slash, names with blanks are quoted.
  compopt -o filenames 2>/dev/null || true
}

_wfmerge() {
  local cur=${COMP_WORDS[COMP_CWORD]} mode="" i
  # The mode word: the first word after the command that is not --sync.
  for ((i = 1; i < COMP_CWORD; i++)); do
    if [[ ${COMP_WORDS[i]} != --sync ]]; then
      mode=${COMP_WORDS[i]}
      break
    fi
  done
  COMPREPLY=()
  case $mode in
    "")
      if ((COMP_CWORD > 1)); then # after --sync, a mode word
        COMPREPLY=($(compgen -W "U centres" -- "$cur"))
      else
        COMPREPLY=($(compgen -W "U centres --help --version --sync" -- "$cur"))
      fi
      ;;
    U) _wfmerge_files mat "$cur" ;;
    centres) _wfmerge_files xyz "$cur" ;;
  esac
  return 0
}

complete -F _wfmerge wfmerge
