// The centres merge (mode "centres").
//
// Reads each XYZ block file named by command-line arguments 2 .. nargs twice
// (counting centres, then gathering them and the first block's atoms) and
// writes "wann_centres.xyz": every block's centres in block order, then the
// atoms once. The output stream is left open; the file takes its name when
// the run ends normally. A failure leaves an existing file untouched.
#pragma once

#include <cstdint>

#include "records/text256.h"

namespace wfmerge {

// `filenames` holds nargs entries; entry k (1-based) is filenames[k - 1].
void merge_centres(std::int32_t nargs, Text256* filenames);

}  // namespace wfmerge
