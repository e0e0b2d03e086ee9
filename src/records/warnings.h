// Advice about a merge that runs but is probably not what its user meant:
// one line each on standard error, "wfmerge: warning: ...". A warning never
// changes the console, the merged file or the exit status.
#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "records/progress.h"

namespace wfmerge {

class Warnings {
 public:
  // Written to `fd`, after the progress line (if shown) has been removed.
  explicit Warnings(int fd, Progress* progress = nullptr) : fd_(fd), progress_(progress) {}
  // Whatever is still held is written when the merge ends, however it ends.
  ~Warnings() { flush(); }
  Warnings(const Warnings&) = delete;
  Warnings& operator=(const Warnings&) = delete;

  // A warning of `kind` about block number `block` (0: the merge as a
  // whole). Each block and kind is warned of once, however often it is
  // found: a streamed pass that falls back meets the same again.
  void add(std::int64_t block, const char* kind, const std::string& text);
  // Writes the warnings collected and not yet written.
  void flush();

 private:
  int fd_;
  Progress* progress_;
  std::set<std::pair<std::int64_t, std::string>> given_;
  std::vector<std::string> pending_;
};

// "block 3 ("b3.mat")": how a warning names block number `number`.
std::string block_label(std::size_t number, const std::string& name);

// Warns where the merge is given no block file, and where two neighbouring
// block names differ only in a decimal number that decreases, as when a
// shell sorts blk10 before blk2. `output` is the merged file's name.
void check_block_names(std::span<const std::string> names, const char* output, Warnings& warn);

// The two numbered names, if `a` and `b` share a prefix and a suffix around
// a decimal number each: those numbers' texts; else empty texts.
std::pair<std::string, std::string> numbers_between(const std::string& a, const std::string& b);

}  // namespace wfmerge
