// The driver: answers --help and --version, reports the block count and the
// mode word, selects the mode word's merge from the table of modes, runs it
// and writes the closing banner.
//
// Every way a run can end early leaves this function by an exception: a
// FatalError for a failure or a command line that names no merge (its
// report then holds the usage or the hint), a QuietStop for the capacity
// guard of the centres merge. It returns when the merge has been written or
// the help or version has been shown.
#pragma once

#include <span>
#include <string>

#include "console/progress.h"
#include "console/run_summary.h"
#include "driver/settings.h"
#include "files/record_sink.h"
#include "passes/merge.h"
#include "records/edit_pattern.h"

namespace wfmerge {

// `args` are the command-line arguments after the program name; `settings`
// what the environment asks. With `summary`, what the run did is gathered
// there for --summary, and the file the command line asks it to be written
// to is set in it.
void run_driver(std::span<const std::string> args, RecordSink& console, Progress& progress,
                const Settings& settings, RunSummary* summary = nullptr);

// The table of modes, one row each, in the order --help lists them.
std::span<const Mode> modes();

// The closing banner's pattern, (/, " GAME OVER", /).
const EditPattern& banner_pattern();

}  // namespace wfmerge
