// The centres merge (mode "centres").
//
// Reads each XYZ block file twice (counting centres, then gathering them and
// the first block's atoms) and writes "wann_centres.xyz": every block's
// centres in block order, then the atoms once. Every failure is a FatalError
// thrown before "wann_centres.xyz" is touched, or a QuietStop when a block
// gives more centres than it was counted to hold.
#pragma once

#include <span>
#include <string>

#include "console/progress.h"
#include "files/output_file.h"
#include "files/record_sink.h"

namespace wfmerge {

// `blocks`: the block file names in block order (command-line arguments 2
// and up). Progress lines go to `console`; the size of "wann_centres.xyz"
// and the bytes written go to `progress`; `options` are the command line's.
void merge_centres(std::span<const std::string> blocks, RecordSink& console, Progress& progress,
                   const OutputOptions& options = {});

}  // namespace wfmerge
