// The statements of the shift merge, by the line numbers that its reports
// give ("wsvec:NNN"). Both pass-2 paths name the statement whose work they
// do, so that a fault is reported at the same place whichever path meets
// it.
#pragma once

#include "base/fatal.h"

namespace wfmerge::wsvec {

enum class Line : int {
  // pass 1
  kOpenBlock = 310,        // a block opened for its sizes
  kReadHeader = 311,       // its header record (block 1's kept), and its use_ws_distance
  kReadIndex = 313,        // an index record: R1 R2 R3 m n
  kReadDegeneracy = 314,   // the count of shifts, ndeg
  kReadShift = 315,        // one shift T: T1 T2 T3
  kCountFirstGroup = 316,  // the first R vector's entries counted: nw * nw of them
  kEndOfBlock = 317,       // the block's last R vector read
  kBlockLine = 318,        // "block # ...", and the running WF total
  kFinalFunctions = 320,   // "Final # of WFs" after pass 1
  kFinalRpoints = 321,     // "Final # of rpoints" after pass 1
  // pass 2: reading
  kAllocateShifts = 323,       // the blocks' counts and shifts
  kReopenBlock = 328,          // a block opened again, read on at its first entry
  kReadingLine = 329,          // "Reading NAME"
  kRowsLine = 333,             // "istart = ... iend = ..."
  kReadIndexAgain = 336,       // an index record
  kReadDegeneracyAgain = 337,  // ndeg
  kReadShiftAgain = 338,       // one shift
  kCloseBlock = 340,           // the block closed, unchanged since pass 1
  kFinalFunctionsAgain = 343,  // "Final # of WFs" after pass 2
  kFinalRpointsAgain = 344,    // "Final # of rpoints" after pass 2
  // pass 2: writing
  kWritingLine = 346,  // "Writing NAME"
  kOpenOutput = 347,   // the merged file opened
  kWriteHeader = 348,  // block 1's header record
  kWriteEntry = 353,   // one entry, (5I5/I5/(3I5)): R1 R2 R3 M N, ndeg, the shifts
  kCloseOutput = 357,  // the merged file complete and in place
};

constexpr Where at(Line line) {
  return {"wsvec", static_cast<int>(line)};
}

}  // namespace wfmerge::wsvec
