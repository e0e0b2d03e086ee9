// The process command line, captured once at start so that any part of the
// program can fetch an argument by its number.
#pragma once

#include <cstdint>

#include "records/text256.h"

namespace wfmerge {

void capture_command_line(int argc, char** argv);
// Number of arguments after the program name.
std::int32_t argument_count();
// Argument k (1 <= k <= argument_count()), cut or blank-padded to 256.
Text256 get_argument(std::int32_t k);

}  // namespace wfmerge
