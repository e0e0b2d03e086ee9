// What a streamed pass 2 shares with the skeleton that runs it: how it gives
// up, how a fault is reported in the statements' order, and the blocks it
// holds open.
//
// A streamed pass writes the whole merged file from the blocks in one go. A
// fault of a block (a FatalError, or something it does not read itself,
// which it signals with StreamAbandoned) discards its file: the merge then
// reads its blocks in the statements' order keeping nothing, which meets
// the same input and reports exactly what that order reports (BlockFault),
// or, where it finds no fault, runs its sequential pass. A block file that
// changed during the merge ends the run at once (BlockChanged).
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "base/fatal.h"
#include "files/identity.h"
#include "files/input_file.h"
#include "files/record_sink.h"

namespace wfmerge {

// Thrown by a streamed pass for input that it leaves to the statements.
struct StreamAbandoned {};

// Thrown by a streamed pass for a block file that is no longer what pass 1
// found: the block's place in the merge (0 for the first) and the report.
// The skeleton writes the console lines that the program's order writes
// before it meets the end of that block, then reports.
struct BlockChanged {
  std::size_t block;
  FileChanged error;
};

// The first fault of a block that pass 2 in the order of the program's
// statements meets, found by a reading of the blocks that keeps nothing
// (Merge::check_blocks): the report, and the pass-2 console lines that
// order writes before it, those of the first `blocks` blocks and, where
// `reading`, the next one's "Reading NAME".
struct BlockFault {
  std::size_t blocks = 0;
  bool reading = false;
  FatalError error;
};

// The pass-2 console lines of a reading in the program's order: written as
// it goes (the sequential pass), or only counted (a check of the blocks,
// which writes them only once it has found the fault they lead to).
class PassLines {
 public:
  explicit PassLines(RecordSink* console) : console_(console) {}
  // Where the lines go; null where they are only counted.
  RecordSink* console() const { return console_; }
  // "Reading NAME" for the next block.
  void reading(const std::string& name, Where where);
  // That block's own lines after it are written: it is done.
  void placed() {
    ++blocks_;
    reading_ = false;
  }
  // The fault met now, with the lines written before it.
  [[noreturn]] void fault(const FatalError& error) const {
    throw BlockFault{blocks_, reading_, error};
  }

 private:
  RecordSink* console_;
  std::size_t blocks_ = 0;
  bool reading_ = false;
};

// The blocks of a streamed pass that reads them all in turn: every one open
// at once, in block order, each held to the identity pass 1 found whenever
// it is opened again, their read buffers sharing one budget. With many
// blocks each gives its buffer up at the end of its turn, so that memory
// does not grow with them.
class OpenBlocks {
 public:
  // The blocks each hold their `name` and `identity`, which must outlive
  // this; `reopen` is the statement that opens a block again.
  template <class Block>
  OpenBlocks(std::span<const Block> blocks, Where reopen) : share_(blocks.size()) {
    files_.reserve(blocks.size());
    for (const Block& block : blocks) files_.emplace_back(block.name, reopen, &block.identity);
    crowded_ = InputFile::crowded();
  }

  std::size_t size() const { return files_.size(); }
  InputFile& operator[](std::size_t b) { return files_[b]; }
  // The end of block b's turn.
  void end_turn(std::size_t b) {
    if (crowded_) files_[b].yield_buffer();
  }

  // Runs the pass (`pass()`), then holds every block, read as far as the
  // pass reads it, to what pass 1 found (`close` the statement that
  // closes a block): a block that changed meanwhile throws BlockChanged,
  // for the first that the statements' order meets.
  template <class Pass>
  void read_all(Pass pass, Where close) {
    try {
      pass();
      for (InputFile& f : files_) f.check_unchanged(close);
    } catch (const FileChanged&) {
      first_changed(close);
    }
  }

 private:
  [[noreturn]] void first_changed(Where close);

  InputFile::SharedReads share_;
  std::vector<InputFile> files_;
  bool crowded_ = false;
};

}  // namespace wfmerge
