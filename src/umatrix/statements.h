// The statements of the unitary-matrix merge, by the line numbers that its
// reports give ("umatrix:NNN"). Both pass-2 paths name the statement whose
// work they do, so that a fault is reported at the same place whichever
// path meets it.
#pragma once

#include "base/fatal.h"

namespace wfmerge::umatrix {

enum class Line : int {
  // pass 1
  kOpenBlock = 142,     // a block opened for its counts
  kReadHeader = 143,    // its header record
  kReadCounts = 144,    // its counts record
  kBlockLine = 146,     // "block # ..." and the running band total
  kFinalBands = 150,    // "Final # of bands" after pass 1
  kFinalKpoints = 151,  // "Final # of kpoints" after pass 1
  // pass 2: reading
  kAllocateMatrices = 153,   // the merged matrices
  kAllocateKpoints = 154,    // the k-points
  kReopenBlock = 158,        // a block opened again
  kReadingLine = 159,        // "Reading NAME"
  kRereadHeader = 160,       // its header again
  kRereadCounts = 161,       // its counts again, which must be as pass 1 read them
  kRowsLine = 165,           // "istart = ... iend = ..." and the rows' range
  kReadEmpty = 167,          // the empty record before each k-point
  kReadKpoint = 169,         // the k-point record
  kReadElements = 172,       // a k-point's element records
  kCloseBlock = 177,         // the block closed, unchanged since pass 1
  kFinalBandsAgain = 181,    // "Final # of bands" after pass 2
  kFinalKpointsAgain = 182,  // "Final # of kpoints" after pass 2
  // pass 2: writing
  kWritingLine = 184,    // "Writing NAME"
  kOpenOutput = 185,     // the merged file opened
  kWriteHeader = 186,    // its header record
  kWriteCounts = 187,    // its counts record
  kWriteEmpty = 189,     // the empty record before each k-point
  kWriteKpoint = 190,    // the k-point record
  kWriteElements = 191,  // a k-point's element records
  kCloseOutput = 195,    // the merged file complete and in place
};

constexpr Where at(Line line) {
  return {"umatrix", static_cast<int>(line)};
}

}  // namespace wfmerge::umatrix
