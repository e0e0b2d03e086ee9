// The rule for the order of the block files that every merge warns by.
#pragma once

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "console/warnings.h"
#include "files/identity.h"

namespace wfmerge {

// Warns where the merge is given no block file, and where two neighbouring
// block names differ only in a decimal number that decreases, as when a
// shell sorts blk10 before blk2; not where the number could be read
// another way (after a "-" or next to a point, as in w1.25 and w1.5).
// Warns too of a block that is the merged file itself: `found` holds each
// block as pass 1 found it, and the merged file is `output`.
void check_block_names(std::span<const std::string> names, std::span<const FileIdentity> found,
                       const char* output, Warnings& warn);

// The same for blocks that each hold their `name` and, as pass 1 found it,
// their `identity`.
template <class Block>
void check_block_names(std::span<const Block> blocks, const char* output, Warnings& warn) {
  std::vector<std::string> names;
  std::vector<FileIdentity> found;
  names.reserve(blocks.size());
  found.reserve(blocks.size());
  for (const Block& b : blocks) {
    names.push_back(b.name);
    found.push_back(b.identity);
  }
  check_block_names(names, found, output, warn);
}

// The two numbered names, if `a` and `b` share a prefix and a suffix around
// a whole decimal number each (not after a "-" or a point, nor before a
// point and a digit): those numbers' texts; else empty texts.
std::pair<std::string, std::string> numbers_between(const std::string& a, const std::string& b);

}  // namespace wfmerge
