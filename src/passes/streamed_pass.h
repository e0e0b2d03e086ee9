// The attempt at a streamed pass that both merges make before their pass 2
// in the program's order, and the choice between them.
//
// A streamed pass writes the whole merged file from the blocks in one go
// and hands it back uncommitted. A fault of a block (a FatalError, or
// something it does not read itself, which it signals with StreamAbandoned)
// discards its file: the merge then runs its sequential pass, which meets
// the same input in the statements' own order and reports exactly what
// that order reports. A block file that changed during the merge ends the
// run at once (BlockChanged). Anything else that keeps a valid merge from
// streaming (memory, descriptors) is said in one warning before the
// sequential pass runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "console/warnings.h"
#include "files/input_file.h"
#include "files/output_file.h"

namespace wfmerge {

// Thrown by a streamed pass for input that it leaves to the sequential pass.
struct StreamAbandoned {};

// Thrown by a streamed pass for a block file that is no longer what pass 1
// found: the block's place in the merge (0 for the first) and the report.
// The merge writes the console lines that the program's order writes before
// it meets the end of that block, then reports.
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

// For a streamed pass whose blocks (`files`, in block order) were read to
// their ends and one of which changed: throws BlockChanged for the first
// that is no longer what pass 1 found (`where` the statement that closes a
// block), the one that the program's order meets first; StreamAbandoned
// where none is, as a file changed back meanwhile.
[[noreturn]] void report_first_changed(std::vector<InputFile>& files, Where where);

// What the choice of a pass 2 needs to know of its merge.
struct SecondPass {
  const std::string& output;  // the merged file's name
  Warnings& warn;             // for why it does not stream, if it does not
  Progress& progress;         // told when the blocks are read in full instead
  std::uint64_t memory;       // the bytes that the sequential pass holds
  std::uint64_t block_bytes;  // the bytes of all the block files
};

// Whether WFMERGE_SEQUENTIAL=1 is set (for tests).
bool sequential_asked();

// The warning that `output` is written by the sequential pass, for `why`,
// which holds `bytes` of memory.
void warn_not_streamed(Warnings& warn, std::string_view output, std::string_view why,
                       std::uint64_t bytes);

// Pass 2 streamed where it can be: the file that `pass` wrote, or null for
// the sequential pass, which then reads the blocks in full. An output
// written in place (the console's own stream, a FIFO, a device), whose
// records cannot be taken back, and WFMERGE_SEQUENTIAL=1 take the
// sequential pass without trying, so that nothing is written into it
// before every block has been read; anything other than a fault of a block
// that makes the streamed pass give up is warned of. After a fault of a
// block, or input that the streamed pass leaves to the statements, `check`
// reads the blocks in the statements' order, keeping nothing (the progress
// line says "checking"): the fault it finds (BlockFault) ends the run,
// where none is found the sequential pass runs. A fault ends the run after
// `lines_through(n, reading)` has written the console lines that the
// statements' order writes before it (up to the end of the n-th block, and
// the next one's "Reading NAME" where `reading`); so does a block that
// changed (BlockChanged).
template <class Pass, class Check, class Lines>
std::unique_ptr<OutputFile> stream_second_pass(const SecondPass& how, Pass pass, Check check,
                                               Lines lines_through) {
  const auto give_up = [&](std::string_view why) {
    warn_not_streamed(how.warn, how.output, why, how.memory);
  };
  std::unique_ptr<OutputFile> file;
  bool checking = false;
  if (const std::string in_place = written_in_place(how.output); !in_place.empty()) {
    give_up(in_place + ", where nothing can be taken back");
  } else if (!sequential_asked()) {
    try {
      file = pass();
    } catch (const BlockChanged& changed) {
      lines_through(changed.block + 1, false);
      throw changed.error;
    } catch (const OutOfDescriptors&) {
      give_up("the process may not open another file");
    } catch (const FatalError&) {
      checking = true;
    } catch (const StreamAbandoned&) {
      checking = true;
    } catch (const std::bad_alloc&) {
      give_up("memory ran out");
    }
  }
  if (checking) {
    how.progress.set_reading(how.block_bytes, "checking");
    try {
      check();
    } catch (const BlockFault& fault) {
      lines_through(fault.blocks, fault.reading);
      throw fault.error;
    }
  }
  if (!file) how.progress.set_reading(how.block_bytes, "reading");
  return file;
}

}  // namespace wfmerge
