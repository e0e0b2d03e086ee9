// The statements of the centres merge, by the line numbers that its reports
// give ("centres:NNN"). Both pass-2 paths name the statement whose work they
// do, so that a fault is reported at the same place whichever path meets it.
#pragma once

#include "base/fatal.h"

namespace wfmerge::centres {

enum class Line : int {
  // pass 1
  kOpenBlock = 63,     // a block opened to count its centres
  kReadCount = 64,     // its count record
  kReadComment = 65,   // its comment record
  kReadSymbol = 67,    // the first item of each site record
  kBlockLine = 71,     // "block # ..." and the running centre total
  kFinalCentres = 75,  // "Final number of centres"
  // pass 2: reading
  kAllocateCentres = 78,  // the centre array
  kAtomsLine = 79,        // "number of atoms = ..."
  kAllocateNames = 81,    // the atom names
  kAllocateAtoms = 82,    // the atom coordinates
  kReadingLine = 87,      // "Reading NAME"
  kReopenBlock = 88,      // a block opened again
  kRereadCount = 89,      // its count record again
  kRereadComment = 90,    // its comment record again
  kTooManyCentres = 94,   // more centres than pass 1 counted
  kReadCentre = 97,       // a centre record
  kReadAtom = 101,        // an atom record of the first block
  kCloseBlock = 104,      // the block closed, unchanged since pass 1
  // pass 2: writing
  kWritingLine = 109,   // "Writing NAME"
  kOpenOutput = 110,    // the merged file opened
  kWriteCount = 111,    // its count record
  kWriteComment = 112,  // its comment record
  kWriteCentre = 114,   // a centre record
  kWriteAtom = 117,     // an atom record
  kCloseOutput = 119,   // the merged file complete and in place
};

constexpr Where at(Line line) {
  return {"centres", static_cast<int>(line)};
}

}  // namespace wfmerge::centres
