// The files that one run names: those it writes (the merged file, the
// summary) against each other and against the blocks it reads, checked in
// one place before anything is read or written.
#pragma once

#include <span>
#include <string>

namespace wfmerge {

// A file that a run writes, as the command line names it.
struct NamedOutput {
  std::string what;  // how a report names it: "the summary", "the merged file"
  std::string name;  // as given
  // A block may not be it: the run would write over what it reads. (The
  // merged file that is a block is warned of instead, when the blocks are
  // counted.)
  bool never_a_block = false;
  std::string hint;  // said after the refusal that it is a block
};

// Refuses (FatalError::usage, naming both files) two outputs that are one
// file, and an output that may not be a block but is one. Links and
// spellings of a path do not hide a file: existing files are compared by
// device and inode, missing ones by their directory and name. The first
// output is the one the others are compared with as "the same file" (the
// merged file).
void check_run_files(std::span<const NamedOutput> outputs, std::span<const std::string> blocks);

}  // namespace wfmerge
