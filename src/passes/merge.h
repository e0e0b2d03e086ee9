// The skeleton that every merge runs, and what a merge gives it.
//
// A merge reads its blocks twice. Pass 1 reads what sizes the merged file
// (with a console line per block); the warnings it finds are given, the
// totals printed, and the merged file's place checked. Pass 2 is then
// streamed where it can be (the merged file written as the blocks are read)
// and runs in the order of the program's statements otherwise: the blocks
// read into arrays, then the merged file written from them. Both give the
// same bytes, console lines and reports. The skeleton owns the merged
// file's life (its opening, the "Writing NAME" line, the summary's account
// of it and the commit); a merge (a row of the driver's table of modes)
// reads its blocks and writes its records.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/fatal.h"
#include "console/progress.h"
#include "console/run_summary.h"
#include "console/warnings.h"
#include "files/output_file.h"
#include "files/record_sink.h"
#include "passes/merged_file.h"
#include "records/free_format.h"

namespace wfmerge {

// What the command line and the environment ask of a run's skeleton.
struct OutputOptions {
  bool sync = false;  // see OutputPlan::sync
  // Every condition that is otherwise a warning refuses the run instead
  // (Refusal), before anything is committed.
  bool strict = false;
  // No advice about how the run goes (--quiet): warnings about the blocks
  // are still given.
  bool quiet = false;
  // Pass 2 in the order of the program's statements, without a streamed
  // try (WFMERGE_SEQUENTIAL=1, for tests).
  bool sequential = false;
  std::string output;             // the merged file's name; empty: the mode's own
  RunSummary* summary = nullptr;  // filled as the merge goes, where asked for

  // The merged file's name, `standard` unless the command line names one.
  std::string file(const char* standard) const { return output.empty() ? standard : output; }
};

// What a merge's reading learns of its blocks beyond their counts, kept
// where a run asks for it to hold one kind of block file against another
// (a block set, mode all): no merge keeps any of it otherwise.
struct BlockFacts {
  // Each block's k-point coordinates, three a k-point, as read (modes U and
  // U_dis); `kpoints_kept` once they are.
  std::vector<std::vector<double>> kpoints;
  bool kpoints_kept = false;
  // The R vectors that every block with WFs lists, three each, as the
  // merged file takes them (modes hr and wsvec); `rvectors_kept` once they
  // are.
  std::vector<std::int32_t> rvectors;
  bool rvectors_kept = false;
};

// One merge's part in the skeleton. An object lives for one run: pass 1
// keeps in it what pass 2 needs, and the sequential pass what it read.
class Merge {
 public:
  virtual ~Merge() = default;

  // The facts that pass 2 is to keep, for the whole of the run (the merges
  // that have none keep nothing).
  virtual void keep_facts(BlockFacts* /*facts*/) {}

  // The statements of the skeleton's own steps, for their reports.
  struct Places {
    Where open;     // the merged file opened (its place checked before pass 2)
    Where writing;  // "Writing NAME"
    Where commit;   // the merged file complete and in place
  };
  virtual Places places() const = 0;

  // Pass 1 over the blocks, named in block order, with its console lines.
  // A merge that writes some of the merged records as it first reads may
  // open `file` early.
  virtual void first_pass(std::span<const std::string> names, RecordSink& console,
                          MergedFile& file) = 0;
  // The blocks and totals as pass 1 found them.
  virtual void summarise(RunSummary& summary) const = 0;
  // The warnings that pass 1 can give; `output` is the merged file's name.
  virtual void warn_after_first_pass(Warnings& warn, const std::string& output) const = 0;
  // The console lines after pass 1, and the limits of what the merged file
  // can describe.
  virtual void after_first_pass(RecordSink& console) const = 0;

  // What the choice of pass 2 weighs, and the merged file's size.
  struct Sizes {
    std::uint64_t blocks = 0;  // the bytes of all the block files
    std::uint64_t memory = 0;  // the bytes that the sequential pass holds
    std::uint64_t output = 0;  // the bytes of the merged file
  };
  virtual Sizes sizes() const = 0;

  // Whether the streamed pass can take the blocks as pass 1 found them: not
  // where pass 2 reads a block with other counts than pass 1 (the
  // statements' to place), nor where a block is too short for the records
  // it claims (nothing is then reserved or written for it). The blocks are
  // then checked instead.
  virtual bool streamable() const { return true; }
  // Pass 2 streamed: the merged file's records written into `out`, opened
  // for them (by pass 1, where it opened it early), as the blocks are read
  // (see passes/streamed_pass.h for what it throws). A failure of the
  // output is held by `out` and reported at the commit.
  virtual void stream(OutputFile& out, Progress& progress, Warnings& warn) = 0;
  // Pass 2's reading in the order of the program's statements, keeping
  // nothing: for input that the streamed pass did not take to its end.
  // Throws BlockFault (passes/streamed_pass.h) for the first fault of a
  // block that the sequential pass meets, as that pass reports it; returns
  // where there is none, and the sequential pass then runs. A merge that
  // has no such reading returns at once.
  virtual void check_blocks(Progress& /*progress*/) {}
  // Pass 2 in the order of the program's statements: the blocks read into
  // the merge's arrays, with their console lines; then, into `out`, the
  // merged file's records from them.
  virtual void read_blocks(RecordSink& console, Progress& progress, Warnings& warn) = 0;
  virtual void write_merged(RecordSink& out) = 0;

  // The console lines that the sequential pass writes as it reads, for its
  // first `count` blocks and, where `next_name`, the next one's "Reading
  // NAME"; then those it writes once every block is read.
  virtual void reading_lines(RecordSink& console, std::size_t count, bool next_name) const = 0;
  virtual void after_reading_lines(RecordSink& /*console*/) const {}
};

// A mode of the command line: a row of the driver's table, which --help,
// the completions, the summary and the tests read.
struct Mode {
  const char* word;                  // the mode word, matched blank-padded
  std::unique_ptr<Merge> (*make)();  // its merge, for one run
  const char* output;                // the merged file's own name
  const char* blocks;                // the block files' pattern, for completion ("*.mat")
  const char* joins;                 // what it joins, for --help ("real-space Hamiltonians")
  // The counts that its summary gives each block and the totals, in order,
  // between blanks ("bands kpoints"): the summary gives each, null where the
  // run ended before it was counted.
  const char* counts = "";
};

// A run of a merge: its blocks, where its lines and warnings go, and what
// is asked of it.
struct MergeRun {
  const char* standard;                // the mode's own name for the merged file
  std::span<const std::string> names;  // the block files, in block order
  RecordSink& console;
  Progress& progress;
  int warnings_fd;  // where warnings and advice are written (standard error)
  const OutputOptions& options;
};

// Runs `merge`: pass 1, the warnings, the choice of pass 2 and the commit of
// the merged file. Every failure is a FatalError (or a QuietStop) thrown
// before the merged file is put in place, unless the report says it is in
// place; a return means it is.
void run_merge(Merge& merge, const MergeRun& run);
// The same but the commit: the merged file written in full and not yet in
// place, for a run that puts several in place together (its commit
// statement is merge.places().commit). Discarded unless committed.
std::unique_ptr<MergedFile> write_merge(Merge& merge, const MergeRun& run);

// The bytes of block files that each hold their `identity` as pass 1 found
// it: what a merge's sizes give as `blocks`.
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
// so that a streamed pass need not write anything for it.
bool can_hold(std::uint64_t bytes, std::uint64_t offset, RecordCount records);

// The size-overflow report (FatalError::overflow) unless merged arrays of
// `elements` elements at each of `count` points (as many as the blocks give) can be
// described: at most 2^60 - 1 elements in all. None for a count below 1.
void check_describable(std::int64_t elements, std::int32_t count);

// A lattice vector R of three integers, as reports give it: "(1, 0, -1)";
// and whether two are the same.
std::string vector_text(const std::int32_t* r);
bool same_vector(const std::int32_t* a, const std::int32_t* b);

// The console lines of the merges of WFs at R vectors (modes hr and
// wsvec): "Final # of WFs" and "Final # of rpoints" (statements `wfs` and
// `rpoints`), and a block's rows and columns, "istart = ... iend = ...".
void write_wf_totals(RecordSink& console, std::int32_t nw_tot, std::int32_t nrpts, Where wfs,
                     Where rpoints);
void write_rows(RecordSink& console, std::int64_t istart, std::int64_t iend, Where where);

// The console lines "Reading NAME" and the block's place (what `place`
// writes of it) for the first `count` of `blocks` (and the next one's
// "Reading NAME" where `next_name`), as a merge's reading_lines writes
// them in one go after a streamed pass: gathered, so that thousands of
// blocks do not cost thousands of writes. `reading` and `placed` are the
// statements of the two lines.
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

}  // namespace wfmerge
