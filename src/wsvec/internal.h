// Shared by the parts of the shift merge: the file layout's sizes, what
// pass 1 learnt of the blocks, the reading of an entry with its checks, and
// the passes. Not an interface: wsvec.h is.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/allocate.h"
#include "base/fatal.h"
#include "console/progress.h"
#include "console/warnings.h"
#include "files/identity.h"
#include "files/input_file.h"
#include "files/output_file.h"
#include "files/record_sink.h"
#include "passes/merge.h"
#include "passes/merged_file.h"
#include "records/edit_pattern.h"
#include "wsvec/statements.h"
#include "wsvec/wsvec.h"

namespace wfmerge::wsvec {

// One entry of the merged file, a statement of the pattern (5I5/I5/(3I5)):
// the index record R1 R2 R3 M N, the count ndeg, and ndeg shift records.
const EditPattern& entry_pattern();

constexpr std::size_t kField = 5;                // an I5 field
constexpr std::size_t kIndexWidth = 5 * kField;  // R1 R2 R3 m n
constexpr std::size_t kCountWidth = kField;      // ndeg
constexpr std::size_t kShiftWidth = 3 * kField;  // T1 T2 T3
// An entry of ndeg shifts, line feeds included; one between two blocks has
// the single shift 0 0 0.
constexpr std::uint64_t entry_bytes(std::uint64_t ndeg) {
  return kIndexWidth + 1 + kCountWidth + 1 + ndeg * (kShiftWidth + 1);
}
constexpr std::size_t kZeroEntry = entry_bytes(1);  // 48
// What an I5 field holds.
constexpr std::int32_t kLeastField = -9999;
constexpr std::int32_t kMostField = 99999;

// What a header record says of use_ws_distance: whether it gives the
// setting, its value, and the value as the header spells it.
struct Distance {
  bool stated = false;
  bool value = false;
  std::string text;
};
Distance distance_of(std::string_view header);

// One block: what pass 1 read of it, and its place in the merged matrices.
struct Block {
  std::string name;           // the file name, without trailing blanks
  FileIdentity identity;      // the file as pass 1 found it
  InputFile::Mark groups_at;  // where its first entry begins
  std::int32_t nw = 0;        // its Wannier functions: the square root of its first group's size
  std::int32_t nrpts = 0;     // its R vectors, the groups of its file
  std::int64_t shifts = 0;    // its shift records, over all entries
  std::int64_t istart = 1;    // its first row and column in the merged matrices
};

// The merge as pass 1 found it.
struct Plan {
  std::vector<Block> blocks;
  std::string header;  // block 1's header record: its first 256 characters, trimmed
  std::int32_t nw_tot = 0;
  std::int32_t nrpts = 0;  // the reference block's R vectors (0 where no block has WFs)
  // The first block with at least one WF, whose R vectors every other such
  // block must list and the merged file takes; -1 for none.
  std::int64_t reference = -1;
  // The first block whose header gives use_ws_distance, and what it gives.
  std::size_t distance_block = 0;
  Distance distance;
  std::string output;  // the merged file's name
  // Where the writing keeps the R vectors (a block set's check of one kind
  // against another), or null.
  BlockFacts* facts = nullptr;
};

// The statements that read an entry: pass 1's, or pass 2's.
struct EntryLines {
  Line index, degeneracy, shift;
};
constexpr EntryLines kFirstPassLines = {Line::kReadIndex, Line::kReadDegeneracy, Line::kReadShift};
constexpr EntryLines kSecondPassLines = {Line::kReadIndexAgain, Line::kReadDegeneracyAgain,
                                         Line::kReadShiftAgain};

// One statement of `count` integers (5: an index record, 1: ndeg, 3: a
// shift) into `values`. A record that stands in the writer's columns (each
// value an integer right-aligned in its 5 columns, as the pattern writes
// it) is read by its columns, and its text returned (valid until the next
// read); any other is read free-format, over as many records as its values
// take, and null returned. Every value must be given: a null value or a
// slash is refused, and so is a last record, without a line feed, shorter
// than the writer makes it (a file cut short).
const char* read_integers(InputFile& in, std::int32_t* values, int count, Where where);

// Whether the file holds nothing but blank records after those taken
// (which are then taken too): a block's end.
bool only_blanks_left(InputFile& in, Where where);

// Whether the `count` fields of 5 columns at `p` are each an integer
// right-aligned in its field exactly as I5 writes it (no leading zero, no
// "-0"); their values into `values`.
bool in_writer_columns(const char* p, int count, std::int32_t* values);

// A block's header record: block 1's kept as every text of the program is,
// its first 256 characters; its use_ws_distance held to that of the first
// block that gives one. `b` is the block's place (0 for the first).
void read_header(InputFile& in, Plan& plan, std::size_t b);

// The entries of a block's first R vector counted, and the file read on
// from where they begin: the block's WF count, whose square they must be
// (0 for a block of its header alone).
std::int32_t count_first_group(InputFile& in);

// What the reading of an entry checks it against, beyond its own group.
struct Expected {
  const Plan* plan = nullptr;
  // The reference block's R vector of this group, for the group's first
  // entry of another block; null for the reference block itself.
  const std::int32_t* reference = nullptr;
  // The group lies beyond the reference block's last (another block).
  bool beyond = false;
};

// Shift records already found to stand in the writer's columns: the few
// that a file holds over and over are then known by a comparison.
class ShiftMemo {
 public:
  // Whether the 16 bytes at `p` (a shift record and its line feed) stand
  // in the writer's columns.
  bool in_columns(const char* p);

 private:
  static constexpr std::size_t kSlots = 256;
  char keys_[kSlots][kShiftWidth + 1] = {};
  bool used_[kSlots] = {};
};

// An entry that stands whole in the read buffer in the writer's columns,
// with the indices it must hold: its bytes (the index record, the ndeg
// record and the shift records, line feeds included) and ndeg.
struct FastEntry {
  const char* bytes = nullptr;
  std::size_t size = 0;
  std::int32_t ndeg = 0;
  std::int32_t r[3] = {0, 0, 0};  // its R vector, for a group's first entry
};

// A block's entries, group after group, each read with its checks: R the
// group's (and its first the reference block's), m and n in their order,
// ndeg from 1, every value within its I5 field.
class EntryReader {
 public:
  EntryReader(InputFile& in, std::int32_t nw, EntryLines lines)
      : in_(in), nw_(nw), size_(std::int64_t{nw} * nw), lines_(lines) {}

  // The next group begins: false where the block ends instead. A group
  // before it must be read in full.
  bool next_group();
  // The groups begun so far; the current one's R vector.
  std::int32_t groups() const { return groups_; }
  const std::int32_t* vector() const { return r_; }

  // The next entry of the group: its index record into `index` (the text
  // of a record in the writer's columns, or null, into `index_text`), then
  // ndeg, returned; its shift records follow, one shift() each.
  std::int32_t entry(const Expected& x, std::int32_t* index, const char** index_text);
  // One shift record into `t`; its text, or null, as read_integers gives.
  const char* shift(std::int32_t* t);

  // The next entry without a statement, where it stands whole in the read
  // buffer in the writer's columns, holds the group's R vector (for the
  // group's first entry, `reference`, the reference block's R text, unless
  // null) and its m and n (`m_text`, `n_text`), and every shift is in
  // columns: the statements would read exactly it. False, with nothing
  // taken, for the statements to read it. take() then takes it.
  bool fast(const char* reference, const char* m_text, const char* n_text, ShiftMemo& memo,
            FastEntry& e);
  void take(const FastEntry& e);
  // The current group's R vector as I5 writes it.
  const char* vector_columns() const { return r_text_; }

 private:
  [[noreturn]] void refuse(Line line, const std::string& cause) const;

  InputFile& in_;
  std::int32_t nw_;
  std::int64_t size_;  // nw * nw entries a group
  EntryLines lines_;
  std::int32_t groups_ = 0;
  std::int64_t k_ = 0;  // entries of the group read
  std::int32_t r_[3] = {0, 0, 0};
  char r_text_[3 * kField] = {};
};

// The refusal of a block whose R vectors end before the reference block's:
// its R vector number `groups` + 1 is the first it lacks.
[[noreturn]] void refuse_fewer_vectors(const InputFile& in, const Plan& plan, std::int32_t groups,
                                       const std::int32_t* missing);

// Pass 1 in the statements' order: every block read in turn, with its
// console line. Every fault of a block is found here.
Plan first_pass(std::span<const std::string> names, RecordSink& console, const std::string& output);
// The console line of block `b` after pass 1 read it.
void block_line(RecordSink& console, const Plan& plan, std::size_t b);
// Block b's first row, after the blocks before it, and the WF total with
// it; a total beyond 2^31 - 1 is refused.
void place_block(Plan& plan, std::size_t b);
// The limits of what the merged file can hold, after pass 1.
void check_totals(const Plan& plan);

// Pass 1 with the merged file written as the blocks are read, every one
// open at once: the plan, as pass 1 in the statements' order would give
// it. Any fault of a block, or input it cannot take, throws (a FatalError,
// or StreamAbandoned): the statements' pass 1 then reads the blocks again
// and reports it.
Plan first_pass_writing(std::span<const std::string> names, OutputFile& out,
                        const std::string& output, BlockFacts* facts = nullptr);
// Pass 2 streamed, for blocks that pass 1 read without writing (see
// passes/streamed_pass.h for what it throws).
void stream(const Plan& plan, OutputFile& out);

// The "Final # of ..." console lines, and a block's rows.
void final_lines(RecordSink& console, const Plan& plan, Line functions, Line rpoints);
void rows_line(RecordSink& console, const Block& block);

// The warnings that pass 1 can give: no blocks, names out of number order,
// a block that is the merged file.
void warn_after_first_pass(const Plan& plan, Warnings& warn, const std::string& output);

// The bytes of the merged file, and those the sequential pass holds.
std::uint64_t output_size(const Plan& plan);
std::uint64_t sequential_memory(const Plan& plan);

// What pass 2 in the program's order reads the blocks into: each block's
// ndeg for its entries, group after group, and its shifts in the order
// read; the reference block's R vectors.
struct Dense {
  std::vector<HeapArray<std::int32_t>> ndeg;
  std::vector<HeapArray<std::int32_t>> shifts;
  HeapArray<std::int32_t> rvec;
};
Dense read_dense(const Plan& plan, RecordSink& console, Progress& progress);
void write_dense(const Plan& plan, const Dense& dense, RecordSink& out);

}  // namespace wfmerge::wsvec
