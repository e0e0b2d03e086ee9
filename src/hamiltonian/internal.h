// Shared by the parts of the Hamiltonian merge: the file layout's patterns
// and sizes, the variables its statements read into, what pass 1 learnt of
// the blocks, the checks of an element record, and the passes. Not an
// interface: hamiltonian.h is.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/allocate.h"
#include "base/fatal.h"
#include "console/progress.h"
#include "console/warnings.h"
#include "files/identity.h"
#include "files/input_file.h"
#include "files/output_file.h"
#include "files/record_sink.h"
#include "hamiltonian/hamiltonian.h"
#include "hamiltonian/statements.h"
#include "passes/merge.h"
#include "records/edit_pattern.h"
#include "records/free_format.h"

namespace wfmerge::hamiltonian {

const EditPattern& degeneracy_pattern();  // (15I5)
const EditPattern& element_pattern();     // (5I5,2F12.6)

// An element record as the writer makes it: five I5 fields (R1, R2, R3, m,
// n) and two F12.6 fields (the real and imaginary parts).
constexpr std::size_t kIndexWidth = 5;
constexpr std::size_t kValueWidth = 12;
constexpr int kValueDecimals = 6;
constexpr std::size_t kIndexesWidth = 5 * kIndexWidth;                 // 25
constexpr std::size_t kRecordWidth = kIndexesWidth + 2 * kValueWidth;  // 49
// What an I5 field holds.
constexpr std::int32_t kLeastIndex = -9999;
constexpr std::int32_t kMostIndex = 99999;

// The variables of the element statement. A null value or a slash leaves a
// variable as it was, so each carries its content from record to record
// and from block to block.
struct Element {
  std::int32_t r[3] = {0, 0, 0};
  std::int32_t m = 0;
  std::int32_t n = 0;
  double re = 0;
  double im = 0;
};

// The variables that the merge's statements read into, for the whole merge;
// each starts at 0.
struct State {
  std::int32_t nw = 0;
  std::int32_t nrpts = 0;
  Element element;
};

// One block: what pass 1 read of it, and the rows that pass 2 gives it.
struct Block {
  std::string name;             // the file name, without trailing blanks
  FileIdentity identity;        // the file as pass 1 found it
  InputFile::Mark elements_at;  // where its first element record begins
  std::int32_t nw = 0;          // its Wannier functions, as pass 1 read them
  // Whether its WF-count record gave the count a value: one that does not
  // (a null value, a slash) keeps the count read before it, which in pass 2
  // is another than in pass 1 for the blocks before the first that gives one.
  bool nw_given = true;
  // Pass 2: the WF count it is read with, and its first row and column in
  // the merged matrices; its last is istart - 1 + rows.
  std::int32_t rows = 0;
  std::int64_t istart = 1;
};

// The merge as pass 1 sized it.
struct Plan {
  std::vector<Block> blocks;
  std::string header;  // block 1's header record: its first 256 characters, trimmed
  std::int32_t nw_tot = 0;
  std::int32_t nrpts = 0;  // every block's (block 1's)
  // Where block 1's degeneracy statement begins. The degeneracies are read
  // from there whenever they are needed (to compare a block's with them, to
  // write them), never held: their count is the file's claim.
  InputFile::Mark degeneracies_at;
  // Pass 2: the first block with at least one WF, whose R vectors every
  // other block must list and the merged file takes; -1 for none.
  std::int64_t reference = -1;
  // Whether every block of pass 2 has its pass-1 rows: a block whose
  // WF-count record leaves the count to an earlier read can have more in
  // pass 2, beyond the merged matrices; the sequential pass reports it where
  // its first element lands outside them.
  bool fits = true;
  State after_pass1;   // the variables as pass 1 left them, where pass 2 starts
  std::string output;  // the merged file's name
  // Where pass 2 keeps the R vectors (a block set's check of one kind
  // against another), or null.
  BlockFacts* facts = nullptr;
};

// Block 1's degeneracies, read again from its file one after the other.
// Every one took a value: pass 1 refuses a null one in block 1 (it keeps
// the 0 the list starts with).
class Degeneracies {
 public:
  Degeneracies(const Plan& plan, Where where);
  // The next run of equal degeneracies, at most `most` of them: the value,
  // and in `count` how many.
  std::int32_t next(std::int64_t most, std::int64_t& count);
  // The list read to its end, from the file that pass 1 read.
  void finish(Where where);

 private:
  InputFile in_;
  IntegerList list_;
};

// Pass 1: the header, sizes and degeneracies of every block, with a console
// line each; then the counts that drive pass 2 (plan_second_pass).
Plan first_pass(std::span<const std::string> names, RecordSink& console, const std::string& output);
// Each block's pass-2 WF count and rows, the reference block and whether
// every block fits (Block::rows, istart, Plan::reference, fits), from what
// pass 1 read.
void plan_second_pass(Plan& plan);
// The limits of what the merged file can hold, after pass 1: indices that
// fit their columns, and matrices that can be described.
void check_totals(const Plan& plan);

// The "Final # of ..." console lines: WFs, then R vectors.
void final_lines(RecordSink& console, const Plan& plan, Line functions, Line rpoints);
// The console line of a block's rows and columns in the merged matrices.
void rows_line(RecordSink& console, const Block& block);

// The warnings that pass 1 can give: no blocks, names out of number order,
// a block that is the merged file.
void warn_after_first_pass(const Plan& plan, Warnings& warn, const std::string& output);

// The element statement: R1 R2 R3 m n re im, into `e`. A record that the
// statement refuses but that stands exactly in the writer's columns (a
// value that fills its field runs into the one before) is read by its
// columns; a short last record without a line feed is a file cut short.
void read_element(InputFile& in, Element& e);
// The same statement when its first record has already been taken; which
// variables took a value (bit k for the k-th of R1 R2 R3 m n re im).
std::uint32_t read_element(InputFile& in, std::string_view first, Element& e);
constexpr std::uint32_t kEveryVariable = (1u << 7) - 1;

// What an element record must hold.
struct Expected {
  std::int32_t m = 1, n = 1;  // its indices within the block
  std::int32_t rpoint = 1;    // its R vector's number
  // The R vector of its group, set by the group's first record; null for
  // that first record.
  const std::int32_t* group = nullptr;
  // For a group's first record: the R vector of the reference block (the
  // first with WFs) at this number; null in the reference block itself.
  const std::int32_t* reference = nullptr;
  const Plan* plan = nullptr;
};
// Refuses (line 236) an element record that `e` shows out of its place:
// another R vector than its group's or the reference block's, indices out
// of their order, an R component or a value too wide for the merged file.
void check_element(const InputFile& in, const Element& e, const Expected& x);
// Refuses (line 236) the element of `block` at (m, n) where it lands
// outside the merged matrices (only where the plan does not fit).
void check_inside(const InputFile& in, const Plan& plan, const Block& block, std::int32_t m,
                  std::int32_t n);
// Whether F12.6 writes `value` without asterisks.
bool value_fits(double value);

// The bytes of the merged file.
std::uint64_t output_size(const Plan& plan);
// The bytes that the sequential pass holds: the merged matrices and the R
// vectors.
std::uint64_t sequential_memory(const Plan& plan);

// The header, the counts and the degeneracies of the merged file (block 1's
// degeneracies read again).
void write_heading(RecordSink& out, const Plan& plan);

// Whether the streamed pass can take the blocks as pass 1 found them (see
// Merge::streamable).
bool streamable(const Plan& plan);

// Pass 2 streamed: every block open at once, the merged file written into
// `out` R vector by R vector straight from them, in memory that does not
// grow with the matrices. A failure of a block throws (see
// passes/streamed_pass.h); a failure of the output is held by `out`, and
// its commit reports it.
void stream(const Plan& plan, OutputFile& out);

// What pass 2 in the program's order reads the blocks into: the merged
// matrices ham(m, n, r), complex, column-major, zero-filled (the zeros
// between the blocks), and the R vectors, three integers each.
struct Dense {
  std::int64_t rows = 0;
  HeapArray<double> ham;
  HeapArray<std::int32_t> rvec;
  double* at(std::int64_t m, std::int64_t n, std::int64_t r) const {
    return ham.get() + 2 * ((m - 1) + rows * ((n - 1) + rows * (r - 1)));
  }
};
// Pass 2 as the program's statements give it: every block into the dense
// arrays, with the console lines of its reading; then the merged file from
// them.
Dense read_dense(const Plan& plan, RecordSink& console, Progress& progress);
void write_dense(const Plan& plan, const Dense& dense, RecordSink& out);

// Pass 2's reading in the same order, with nothing kept: the first fault of
// a block, as the sequential pass reports it, thrown as a BlockFault; a
// return where the blocks hold none.
void check_blocks(const Plan& plan, Progress& progress);

}  // namespace wfmerge::hamiltonian
