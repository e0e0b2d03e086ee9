// Test support for the suites that run the binary: the example blocks
// shipped in examples/, and what an earlier output file holds that a failed
// run must leave as it was.
#pragma once

#include <string>

#include "support/temp_dir.h"

namespace wftest {

inline const std::string kEarlier = "an earlier result that must survive\n";

// The content of the example file `name` (block1.mat, block2.xyz, ...).
inline std::string example(const std::string& name) {
  return read_file(std::string(EXAMPLES_DIR) + "/" + name);
}

}  // namespace wftest
