// The statements of the Hamiltonian merge, by the line numbers that its
// reports give ("hamiltonian:NNN"). Both pass-2 paths name the statement
// whose work they do, so that a fault is reported at the same place
// whichever path meets it.
#pragma once

#include "base/fatal.h"

namespace wfmerge::hamiltonian {

enum class Line : int {
  // pass 1
  kOpenBlock = 210,             // a block opened for its sizes
  kReadHeader = 211,            // its header record, passed over (block 1's is kept)
  kReadFunctions = 212,         // its WF count, nw
  kReadRpoints = 213,           // its R-vector count, nrpts
  kAllocateDegeneracies = 214,  // the degeneracies, sized by block 1's count
  kReadDegeneracies = 215,      // its nrpts degeneracies
  kBlockLine = 217,             // "block # ..." and the running WF total
  kFinalFunctions = 220,        // "Final # of WFs" after pass 1
  kFinalRpoints = 221,          // "Final # of rpoints" after pass 1
  // pass 2: reading
  kAllocateHamiltonian = 223,  // the merged matrices
  kAllocateVectors = 224,      // the R vectors
  kReopenBlock = 228,          // a block opened again, read on at its elements
  kReadingLine = 229,          // "Reading NAME"
  kRowsLine = 233,             // "istart = ... iend = ..."
  kReadElement = 236,          // one element record: R1 R2 R3 m n re im
  kCloseBlock = 240,           // the block closed, unchanged since pass 1
  kFinalFunctionsAgain = 243,  // "Final # of WFs" after pass 2
  kFinalRpointsAgain = 244,    // "Final # of rpoints" after pass 2
  // pass 2: writing
  kWritingLine = 246,        // "Writing NAME"
  kOpenOutput = 247,         // the merged file opened
  kWriteHeader = 248,        // block 1's header record
  kWriteFunctions = 249,     // the merged WF count
  kWriteRpoints = 250,       // the R-vector count
  kWriteDegeneracies = 251,  // the degeneracies, (15I5)
  kWriteElement = 253,       // one element record, (5I5,2F12.6)
  kCloseOutput = 257,        // the merged file complete and in place
};

constexpr Where at(Line line) {
  return {"hamiltonian", static_cast<int>(line)};
}

}  // namespace wfmerge::hamiltonian
