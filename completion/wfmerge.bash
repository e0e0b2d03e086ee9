# bash completion for wfmerge. Options may stand anywhere before "--"; the
# first other word is the mode word, and after it come the block files of
# that mode and directories to find them in, but not the mode's merged
# file, which a run would merge into itself. The modes, their block files'
# patterns and their merged files are the program's own (wfmerge
# --list-modes), asked once per shell. The values of -o, --output and
# --summary are any file.

# The program's table of modes, a line each: word, pattern, merged file.
_wfmerge_modes() {
  [[ -n ${_wfmerge_mode_list+set} ]] && return
  _wfmerge_mode_list=$("$1" --list-modes 2>/dev/null) || _wfmerge_mode_list=""
}

_wfmerge_files() {
  local IFS=$'\n' name
  COMPREPLY=()
  for name in $(compgen -f -X "!$1" -- "$2"); do
    [[ ${name##*/} == "$3" ]] || COMPREPLY+=("$name")
  done
  COMPREPLY+=($(compgen -d -- "$2"))
  # Directories end in a slash, names with blanks are quoted.
  compopt -o filenames 2>/dev/null || true
}

# A cluster of short options ("-qo", "-qoNAME"): "value" where its -o takes
# the next word, "stop" where it asks for help or the version.
_wfmerge_short() {
  # The letters before the first o: what follows it is its value.
  local flags=${1#-}
  flags=${flags%%o*}
  if [[ $flags == *[hV]* ]]; then
    echo stop
  elif [[ ${1#-} == "${flags}o" ]]; then
    echo value
  fi
}

_wfmerge() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]} mode="" ended=0 i
  local options="-o --output --summary --strict --sync -q --quiet --no-progress -h --help -V --version --"
  # The words before the one completed: options and their values, "--",
  # and the mode word. After --help or --version nothing is offered.
  for ((i = 1; i < COMP_CWORD; i++)); do
    local w=${COMP_WORDS[i]}
    if ((ended)) || [[ $w != -?* ]]; then
      [[ -z $mode ]] && mode=$w
      continue
    fi
    case $w in
      --) ended=1 ;;
      --help | --version) return 0 ;;
      --output | --summary) ((i++)) ;;
      --*) ;;
      *)
        case $(_wfmerge_short "$w") in
          stop) return 0 ;;
          value) ((i++)) ;;
        esac
        ;;
    esac
  done
  COMPREPLY=()
  local takes=""
  [[ $prev == -[!-]* ]] && takes=$(_wfmerge_short "$prev")
  _wfmerge_modes "${COMP_WORDS[0]}"
  local word pattern output rest words=""
  if ((!ended)) && [[ $prev == --output || $prev == --summary || $takes == value ]]; then
    local IFS=$'\n'
    COMPREPLY=($(compgen -f -- "$cur"))
    compopt -o filenames 2>/dev/null || true
  elif ((!ended)) && [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
  elif [[ -z $mode ]]; then
    while IFS=$'\t' read -r word pattern output rest; do
      words+=" $word"
    done <<<"$_wfmerge_mode_list"
    COMPREPLY=($(compgen -W "$words" -- "$cur"))
  else
    while IFS=$'\t' read -r word pattern output rest; do
      [[ $word == "$mode" ]] && _wfmerge_files "$pattern" "$cur" "$output"
    done <<<"$_wfmerge_mode_list"
  fi
  return 0
}

complete -F _wfmerge wfmerge
