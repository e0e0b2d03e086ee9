// The unitary-matrix merge (mode "U").
//
// Reads each block file twice (counts, then k-points and matrices) and
// writes "wann_u.mat": at every k-point the block-diagonal join of the
// blocks' matrices, with the last block's k-points. Every failure is a
// FatalError thrown before "wann_u.mat" is touched; a return means the file
// is written and in place.
#pragma once

#include <span>
#include <string>

#include "console/progress.h"
#include "files/output_file.h"
#include "files/record_sink.h"

namespace wfmerge {

// `blocks`: the block file names in block order (command-line arguments 2
// and up). Progress lines go to `console`; the size of "wann_u.mat" and the
// bytes written go to `progress`; `options` are the command line's.
void merge_u(std::span<const std::string> blocks, RecordSink& console, Progress& progress,
             const OutputOptions& options = {});

}  // namespace wfmerge
