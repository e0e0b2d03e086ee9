# Writes OUT, a header that defines WFMERGE_VERSION as the version a build is
# stamped with (packaging/version.sh --full, run from ROOT), only where it
# changed: the build of every file that includes it follows the checkout.
execute_process(COMMAND bash "${ROOT}/packaging/version.sh" --full
                OUTPUT_VARIABLE version OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "packaging/version.sh --full failed")
endif()
set(text "// Made by cmake/version.cmake: the version this build is stamped with.\n#pragma once\n#define WFMERGE_VERSION \"${version}\"\n")
if(EXISTS "${OUT}")
  file(READ "${OUT}" before)
endif()
if(NOT before STREQUAL text)
  file(WRITE "${OUT}" "${text}")
endif()
