// The driver: reports the block count and the mode word, selects the mode
// word's merge from the table of modes, runs it and writes the closing
// banner.
//
// Every way a run can end early leaves this function by an exception: a
// FatalError for a failure, a QuietStop for an empty command line or an
// unknown mode word. It returns only when the merge has been written.
#pragma once

#include <span>
#include <string>

#include "records/record_sink.h"

namespace wfmerge {

// `args` are the command-line arguments after the program name.
void run_driver(std::span<const std::string> args, RecordSink& console);

}  // namespace wfmerge
