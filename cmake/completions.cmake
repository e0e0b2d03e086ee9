# Writes OUT, a header that holds the completion scripts of completion/ (in
# ROOT) as string constants, for `wfmerge --completion SHELL`: a user of the
# static binary, who has no installed scripts, prints them from the program.
set(text "// Made by cmake/completions.cmake from completion/: the shells' completion scripts.\n#pragma once\n\n")
foreach(pair "bash:wfmerge.bash" "zsh:_wfmerge" "fish:wfmerge.fish")
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 shell)
  list(GET pair 1 file)
  file(READ "${ROOT}/completion/${file}" script)
  string(FIND "${script}" ")wfmerge_script\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "completion/${file} holds the end of the raw string that would hold it")
  endif()
  string(APPEND text "inline constexpr char kCompletion_${shell}[] = R\"wfmerge_script(${script})wfmerge_script\";\n")
endforeach()
file(WRITE "${OUT}" "${text}")
