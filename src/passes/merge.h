// The skeleton that every merge runs, and what a merge gives it.
//
// A merge reads its blocks twice. Pass 1 reads what sizes the merged file
// (with a console line per block); the warnings it finds are given, the
// totals printed, and the merged file's place checked. Pass 2 is then
// streamed where it can be (every block open at once, the merged file
// written as they are read) and runs in the order of the program's
// statements otherwise; both give the same bytes, console lines and
// reports. The skeleton runs these steps; a merge (a row of the driver's
// table of modes) gives the reading and writing of its own files.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "base/fatal.h"
#include "console/progress.h"
#include "console/run_summary.h"
#include "console/warnings.h"
#include "files/output_file.h"
#include "files/record_sink.h"
#include "records/free_format.h"

namespace wfmerge {

// What the command line asks of a merge and its merged file.
struct OutputOptions {
  bool sync = false;  // see OutputPlan::sync
  // Every condition that is otherwise a warning refuses the run instead
  // (Refusal), before anything is committed.
  bool strict = false;
  // No advice about how the run goes (--quiet): warnings about the blocks
  // are still given.
  bool quiet = false;
  std::string output;             // the merged file's name; empty: the mode's own
  RunSummary* summary = nullptr;  // filled as the merge goes, where asked for

  // The merged file's name, `standard` unless the command line names one.
  std::string file(const char* standard) const { return output.empty() ? standard : output; }
};

// One merge's part in the skeleton. An object lives for one run: pass 1
// keeps in it what pass 2 needs.
class Merge {
 public:
  virtual ~Merge() = default;

  // The statements of the skeleton's own steps, for their reports.
  struct Places {
    Where replace;  // the merged file opened: its place checked before pass 2
    Where writing;  // "Writing NAME"
    Where commit;   // the merged file complete and in place
  };
  virtual Places places() const = 0;

  // Pass 1 over the blocks, named in block order, with its console lines.
  // `output` is the merged file's name, which a merge that writes some of
  // it during pass 1 opens early.
  virtual void first_pass(std::span<const std::string> names, RecordSink& console,
                          Progress& progress, const OutputOptions& options,
                          const std::string& output) = 0;
  // The blocks and totals as pass 1 found them.
  virtual void summarise(RunSummary& summary) const = 0;
  // The warnings that pass 1 can give.
  virtual void warn_after_first_pass(Warnings& warn, const std::string& output) const = 0;
  // The console lines after pass 1, and the limits of what the merged file
  // can describe.
  virtual void after_first_pass(RecordSink& console) const = 0;

  // What the choice of pass 2 weighs: the bytes of all the blocks, and
  // those that the sequential pass holds.
  virtual std::uint64_t block_bytes() const = 0;
  virtual std::uint64_t sequential_memory() const = 0;
  // The bytes of the merged file.
  virtual std::uint64_t output_bytes() const = 0;

  // Pass 2 streamed: the merged file written, not yet flushed or in place
  // (see stream_second_pass for what it throws).
  virtual std::unique_ptr<OutputFile> streamed_pass(Progress& progress, Warnings& warn,
                                                    const OutputOptions& options) = 0;
  // Pass 2 in the order of the program's statements, up to the merged file
  // put in place (before_commit, then the commit).
  virtual void sequential_pass(RecordSink& console, Progress& progress, Warnings& warn,
                               const OutputOptions& options) = 0;
  // Pass 2's reading in the order of the program's statements, keeping
  // nothing: for input that the streamed pass did not take to its end.
  // Throws BlockFault (passes/streamed_pass.h) for the first fault of a
  // block that the sequential pass meets, as that pass reports it; returns
  // where there is none, and the sequential pass then runs. A merge that
  // has no such reading returns at once.
  virtual void check_blocks(Progress& /*progress*/) {}
  // The console lines that the sequential pass writes as it reads, for its
  // first `count` blocks and, where `next_name`, the next one's "Reading
  // NAME"; then those it writes once every block is read.
  virtual void reading_lines(RecordSink& console, std::size_t count, bool next_name) const = 0;
  virtual void after_reading_lines(RecordSink& /*console*/) const {}

  // The run's summary learns the pass and the merged file's size before the
  // commit: whether it shows them is the commit's outcome.
  static void before_commit(const OutputOptions& options, const char* pass, std::uint64_t bytes);
};

// The bytes of block files that each hold their `identity` as pass 1 found
// it: what a merge's block_bytes gives.
template <class Block>
std::uint64_t file_bytes(std::span<const Block> blocks) {
  std::uint64_t bytes = 0;
  for (const Block& block : blocks) bytes += static_cast<std::uint64_t>(block.identity.size);
  return bytes;
}

// A count of records that a block claims: a product of its counts, beyond
// 64 bits where they are large.
__extension__ typedef unsigned __int128 RecordCount;

// Whether a block file of `bytes` bytes, read on from `offset`, can hold
// `records` more records: each takes at least its line feed, but the
// file's last, which may lack one. A block that cannot runs out in pass 2,
// so that a streamed pass need not write anything for it: the blocks are
// checked instead, in time that follows their bytes.
bool can_hold(std::uint64_t bytes, std::uint64_t offset, RecordCount records);

// The size-overflow report (FatalError::overflow) unless merged arrays of
// `elements` elements at each of `count` points (k-points, R vectors) can be
// described: at most 2^60 - 1 elements in all. None for a count below 1.
void check_describable(std::int64_t elements, std::int32_t count);

// The console lines "Reading NAME" and the block's place (what `place`
// writes of it) for the first `count` of `blocks` (and the next one's
// "Reading NAME" where `next_name`), as a merge's
// reading_lines writes them in one go after a streamed pass: gathered, so
// that thousands of blocks do not cost thousands of writes. `reading` and
// `placed` are the statements of the two lines.
template <class Block, class Place>
void write_reading_lines(RecordSink& con, std::span<const Block> blocks, std::size_t count,
                         bool next_name, Where reading, Where placed, Place place) {
  con.gather(true, reading);
  for (std::size_t b = 0; b < count; ++b) {
    write_free(con, {"Reading ", blocks[b].name}, reading);
    place(blocks[b]);
  }
  if (next_name && count < blocks.size())
    write_free(con, {"Reading ", blocks[count].name}, reading);
  con.gather(false, placed);
}

// Runs `merge` on the blocks `names`: pass 1, the warnings, the choice of
// pass 2 and the commit of the merged file, named `standard` unless the
// command line names one. Every failure is a FatalError (or a QuietStop)
// thrown before the merged file is put in place, unless the report says it
// is in place; a return means it is.
void run_merge(Merge& merge, const char* standard, std::span<const std::string> names,
               RecordSink& console, Progress& progress, const OutputOptions& options);

}  // namespace wfmerge
