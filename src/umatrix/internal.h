// Shared by the parts of the unitary-matrix merge: the file layout's
// patterns and sizes, the variables its statements read into, what pass 1
// learnt of the blocks, and the passes. Not an interface: umatrix.h is.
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
#include "files/input_file.h"
#include "files/output_file.h"
#include "files/record_sink.h"
#include "passes/merge.h"
#include "records/edit_pattern.h"
#include "text/text256.h"
#include "umatrix/statements.h"
#include "umatrix/umatrix.h"

namespace wfmerge::umatrix {

const EditPattern& counts_pattern();   // (3I12)
const EditPattern& kpoint_pattern();   // (f15.10,sp,f15.10,sp,f15.10)
const EditPattern& element_pattern();  // (f15.10,sp,f15.10)

// An element record as the writer makes it: two F15.10 fields.
constexpr std::size_t kElementWidth = 30;
constexpr std::size_t kFieldWidth = 15;
constexpr int kFieldDecimals = 10;

// The two faces of the merge. Mode U joins square matrices (bands by bands);
// mode U_dis joins rectangular ones (bands by Wannier functions), whose
// counts record gives the second count to the functions instead of
// superseding it. Everything else is the same merge.
enum class Shape { kSquare, kRectangular };

// The variables that the merge's free-format statements read into. A null
// value or a slash leaves a variable as it was, so each carries its content
// from record to record, from block to block and from pass 1 into pass 2:
// one State lives for the whole merge, and every path reads through it in
// the program's order.
struct State {
  Text256 header;  // the header scratch; its value is never used
  std::int32_t nkpt = 0;
  std::int32_t nbnd = 0;
  // The columns: the Wannier functions of U_dis; for U, always the band count.
  std::int32_t nwann = 0;
};

// What one counts record itself holds: which of its three items took a
// value (bit k for item k), and those values (0 for an item that did not).
struct CountsRecord {
  Shape shape = Shape::kSquare;  // the statement that read it
  std::uint32_t given = 0;
  std::int32_t value[3] = {0, 0, 0};
  bool operator==(const CountsRecord&) const = default;
  // The record's effect on the variables: the first item goes to nkpt; U
  // reads the second and then the third into nbnd, U_dis the second into
  // nwann and the third into nbnd. An item without a value leaves its
  // variable as it was.
  void apply(State& state) const;
};

// One block: what pass 1 read of it, and the counts that drive its pass 2.
struct Block {
  std::string name;           // the file name, without trailing blanks
  FileIdentity identity;      // the file as pass 1 found it
  CountsRecord counts;        // its counts record, as pass 1 read it
  InputFile::Mark counts_at;  // where its counts record begins
  std::int32_t nkpt = 0;      // pass 2: the k-point count it is read with
  std::int32_t nbnd = 0;      // pass 2: the band count it is read with
  std::int32_t nwann = 0;     // pass 2: its columns (U: nbnd)
  std::int64_t istart = 1;    // pass 2: its first row; its last is istart - 1 + nbnd
  std::int64_t jstart = 1;    // pass 2: its first column; its last is jstart - 1 + nwann
};

// The merge as pass 1 sized it.
struct Plan {
  Shape shape = Shape::kSquare;
  std::vector<Block> blocks;
  std::int32_t nbnd_tot = 0;
  std::int32_t nwann_tot = 0;  // the merged matrices' columns (U: nbnd_tot)
  std::int32_t nkpt = 0;       // the count read last in pass 1: the arrays' size
  State after_pass1;           // the variables as pass 1 left them, where pass 2 starts
  // Whether every block of pass 2 stays inside the merged arrays. A counts
  // record that leaves the band count to an earlier read can give a block
  // more bands in pass 2 than pass 1 counted; the sequential pass reports it
  // where the first element would land outside.
  bool fits = true;
  // Where pass 2 keeps each block's k-point coordinates (a block set's
  // check of one kind against another), or null.
  BlockFacts* facts = nullptr;
};

// Pass 1: the header and counts of every block, with a console line each,
// and the limits of what the merged file can describe.
Plan first_pass(std::span<const std::string> names, RecordSink& console, Shape shape);

// Works out from what pass 1 read the counts that drive each block in pass 2
// (Block::nkpt, nbnd, istart) and whether they fit the arrays (Plan::fits).
void plan_second_pass(Plan& plan);

// A block's first and last row in the merged matrix, as the console shows
// them; only for blocks whose rows lie within the 32-bit range.
std::int32_t first_row(const Block& block);
std::int32_t last_row(const Block& block);
std::int32_t first_column(const Block& block);
std::int32_t last_column(const Block& block);
// The "Final # of ..." console lines: bands, in U_dis the WFs, then
// k-points.
void final_lines(RecordSink& console, const Plan& plan, Line bands, Line kpoints);
// The console line of a block's place in the merged matrices: its rows,
// and in U_dis its columns.
void rows_line(RecordSink& console, const Plan& plan, const Block& block);
// Refuses (line 165) a block whose rows or columns run beyond the 32-bit
// range.
void check_rows(const InputFile& in, const Block& block);

// The header record of a block file, read into `state` as one text item.
void read_header(InputFile& in, State& state, Line line);
// The counts record, read into `state` by the statement of `shape`.
// Returns what the record itself held.
CountsRecord read_counts(InputFile& in, State& state, Line line, Shape shape);
// Reads the header and the counts again in pass 2, into `state`; a counts
// record that no longer holds what it held in pass 1 is a FatalError (line
// 161). With `skip_header`, the header statement is passed over: the file
// is read on from the counts record, as pass 1 found it. Its only effect is
// the value of State::header, which its reading in pass 1 already left as
// it would be after pass 2: every pass reads the same headers, each of
// which either sets it or (a null value) keeps it.
void reread_counts(InputFile& in, State& state, const Block& block, bool skip_header = false);

// Warnings that pass 1 can give: no blocks, names out of number order, and
// blocks that pass 2 reads with fewer k-points than the last.
void warn_after_first_pass(const Plan& plan, Warnings& warn, const std::string& output);

// Compares every block's k-point coordinates with the last block's, which
// the merged file takes, and warns of each block that differs.
class MeshCheck {
 public:
  explicit MeshCheck(const Plan& plan);
  // Block b's coordinates at k-point k (1-based), and the last block's.
  void compare(std::size_t b, std::int32_t k, const double* mine, const double* last);
  // Block b's coordinates at its next k-point, kept where the plan asks
  // (Plan::facts); every block's are, the last block's too.
  void keep(std::size_t b, const double* coordinates) {
    if (plan_.facts != nullptr)
      plan_.facts->kpoints[b].insert(plan_.facts->kpoints[b].end(), coordinates, coordinates + 3);
  }
  // One warning per block that differs somewhere.
  void report(Warnings& warn) const;

 private:
  struct Diff {
    std::int64_t count = 0;
    std::int32_t first = 0;
    double mine[3] = {0, 0, 0};
    double last[3] = {0, 0, 0};
  };
  const Plan& plan_;
  // Block b's difference is diffs_[found_[b]], or none for -1: blocks
  // rarely differ, and each costs only its index.
  std::vector<std::int32_t> found_;
  std::vector<Diff> diffs_;
};

// The bytes of the merged file.
std::uint64_t output_size(std::int32_t nkpt, std::int32_t nbnd_tot, std::int32_t nwann_tot);
// The bytes that the sequential pass holds: the merged matrices and the
// k-points.
std::uint64_t sequential_memory(const Plan& plan);

// The header and counts records of the merged file.
void write_heading(RecordSink& out, const Plan& plan);
// The merged file's own name for the plan's face.
const char* output_name(const Plan& plan);

// Whether the streamed pass can take the blocks as pass 1 found them (see
// Merge::streamable).
bool streamable(const Plan& plan);

// Pass 2 streamed: every block open at once, the merged file written into
// `out` k-point by k-point straight from them, in memory that does not grow
// with the matrix. A failure of a block throws (see passes/streamed_pass.h);
// a failure of the output is held by `out` (the blocks are still read, for
// a fault of theirs comes first), and its commit reports it.
void stream(const Plan& plan, OutputFile& out, Progress& progress, Warnings& warn);

// What pass 2 in the program's order reads the blocks into: the merged
// matrices, zero-filled (the clearing), and the k-points.
struct Dense {
  HeapArray<double> umat;
  HeapArray<double> kpt;
};
// Pass 2 as the program's statements give it: every block into the dense
// arrays, with the console lines of its reading, then the k-point meshes
// compared (a strict run refused here); then "wann_u.mat" from the arrays.
Dense read_dense(const Plan& plan, RecordSink& console, Progress& progress, Warnings& warn);
void write_dense(const Plan& plan, const Dense& dense, RecordSink& out);

// Pass 2's reading in the same order, with nothing kept: the first fault of
// a block, as the sequential pass reports it, thrown as a BlockFault; a
// return where the blocks hold none.
void check_blocks(const Plan& plan, Progress& progress);

}  // namespace wfmerge::umatrix
