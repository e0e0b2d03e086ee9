// The driver's statements, by the line numbers that its reports give
// ("driver:NN"), and those of mode all's block set ("set:NN").
#pragma once

#include "base/fatal.h"

namespace wfmerge::driver {

enum class Line : int {
  kHelp = 15,            // --help
  kVersion = 16,         // --version
  kCountLine = 21,       // "Merging N blocks", and the argument table
  kModeLine = 26,        // "what = WORD"
  kUnknownMode = 34,     // "what = WORD not implemented"
  kAvailableModes = 35,  // "Available options: ..."
  kBanner = 42,          // the closing banner
};

constexpr Where at(Line line) {
  return {"driver", static_cast<int>(line)};
}

// Mode all: a block set's kinds found, merged one after the other, held to
// each other, and put in place together.
enum class SetLine : int {
  kBlocks = 10,       // the blocks' prefixes, from the command line
  kKinds = 11,        // the kinds of file that block 1 has
  kSameKinds = 12,    // every other block has exactly those
  kOutputs = 13,      // the merged files' names
  kFunctions = 20,    // the WF counts of a block's kinds agree
  kKpoints = 21,      // its unitary and disentanglement matrices' k-point counts
  kCoordinates = 22,  // and their k-points' coordinates
  kRvectors = 23,     // its Hamiltonian's and its shifts' R vectors
};

constexpr Where at(SetLine line) {
  return {"set", static_cast<int>(line)};
}

}  // namespace wfmerge::driver
