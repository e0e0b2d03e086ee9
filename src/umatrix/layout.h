// Shared by the parts of the unitary-matrix merge: the file layout's
// patterns and sizes, the statements' places, and what pass 1 learnt of
// the blocks. Not an interface: umatrix.h is.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "records/records.h"

namespace wfmerge::umatrix {

constexpr Where at(int line) {
  return {"umatrix", line};
}

const EditPattern& counts_pattern();   // (3I12)
const EditPattern& kpoint_pattern();   // (f15.10,sp,f15.10,sp,f15.10)
const EditPattern& element_pattern();  // (f15.10,sp,f15.10)

// An element record as the writer makes it: two F15.10 fields.
constexpr std::size_t kElementWidth = 30;
constexpr std::size_t kFieldWidth = 15;
constexpr int kFieldDecimals = 10;

// What pass 1 learnt of one block, checked again in pass 2.
struct Block {
  std::string name;  // the file name, without trailing blanks
  std::int32_t nkpt;
  std::int32_t nbnd;
  std::int32_t istart;
};

// The merge as pass 1 sized it.
struct Plan {
  std::vector<Block> blocks;
  std::int32_t nbnd_tot = 0;
  std::int32_t nkpt = 0;  // the last block's count
};

// Pass 1: the header and counts of every block, with a console line each,
// and the limits of what the merged file can describe.
Plan first_pass(std::span<const std::string> names, RecordSink& console);

// The header and counts records of a block file: one text item, then the
// k-point count and twice the band count.
void read_counts(InputFile& in, std::int32_t& nkpt, std::int32_t& nbnd, int header_line,
                 int counts_line);
// Reads the counts again in pass 2; a file that now gives other counts than
// in pass 1 is a FatalError (line 161).
void reread_counts(InputFile& in, const Block& block);

// The bytes of "wann_u.mat".
std::uint64_t output_size(std::int32_t nkpt, std::int32_t nbnd_tot);

// The header and counts records of "wann_u.mat".
void write_heading(RecordSink& out, std::int32_t nkpt, std::int32_t nbnd_tot);

// Pass 2 as the program's statements give it: every block into a dense
// array, then "wann_u.mat" from it; console lines as it goes.
void sequential_pass(const Plan& plan, RecordSink& console, Progress& progress);

// Pass 2 streamed: every block open at once, "wann_u.mat" written k-point by
// k-point straight from them, in memory that does not grow with the matrix.
// Returns the output file complete and flushed but not yet in place. Any
// failure throws, and the file is then removed: the caller runs the
// sequential pass instead, which meets and reports the same failure.
std::unique_ptr<OutputFile> streamed_pass(const Plan& plan, Progress& progress);

}  // namespace wfmerge::umatrix
