// The unitary-matrix merge (mode "U").
//
// Reads each block file named by command-line arguments 2 .. nargs twice
// (counts, then k-points and matrices) and writes "wann_u.mat": at every
// k-point the block-diagonal join of the blocks' matrices, with the last
// block's k-points. Every failure ends the run with a fatal report before
// "wann_u.mat" is touched; a return means the file is written and closed.
#pragma once

#include <cstdint>

#include "records/text256.h"

namespace wfmerge {

// `filenames` holds nargs entries; entry k (1-based) is filenames[k - 1].
// Entries 2 .. nargs receive the block file names.
void merge_u(std::int32_t nargs, Text256* filenames);

}  // namespace wfmerge
