# bash completion for wfmerge: the options and the mode words first, then the
# block files of the mode chosen (*.mat for U, *.xyz for centres) and
# directories to find them in. The values of -o, --output and --summary are
# any file.

_wfmerge_files() {
  local IFS=$'\n'
  COMPREPLY=($(compgen -f -X "!*.$1" -- "$2") $(compgen -d -- "$2"))
  # Directories end in a slash, names with blanks are quoted.
  compopt -o filenames 2>/dev/null || true
}

_wfmerge() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]} mode="" i
  local options="--help --version --sync --strict --quiet --output --summary --"
  # The mode word: the first word after the options and their values, or
  # the word after --. After --help or --version nothing is offered.
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      -h | --help | --version) return 0 ;;
      -o | --output | --summary) ((i++)) ;;
      --)
        ((i + 1 < COMP_CWORD)) && mode=${COMP_WORDS[i + 1]}
        break
        ;;
      -*) ;;
      *)
        mode=${COMP_WORDS[i]}
        break
        ;;
    esac
  done
  COMPREPLY=()
  if [[ -z $mode ]]; then
    if [[ $prev == -o || $prev == --output || $prev == --summary ]]; then
      local IFS=$'\n'
      COMPREPLY=($(compgen -f -- "$cur"))
      compopt -o filenames 2>/dev/null || true
    elif [[ $cur == -* ]] || ((COMP_CWORD == 1)) && [[ $prev != -- ]]; then
      COMPREPLY=($(compgen -W "$options U centres" -- "$cur"))
    else
      COMPREPLY=($(compgen -W "U centres" -- "$cur"))
    fi
    return 0
  fi
  case $mode in
    U) _wfmerge_files mat "$cur" ;;
    centres) _wfmerge_files xyz "$cur" ;;
  esac
  return 0
}

complete -F _wfmerge wfmerge
