// The Hamiltonian merge: pass 1 over the blocks' sizes and degeneracies,
// then pass 2 streamed when it can be, the program's sequential order
// otherwise.
#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "base/allocate.h"
#include "base/fatal.h"
#include "files/input_file.h"
#include "files/record_sink.h"
#include "hamiltonian/hamiltonian.h"
#include "hamiltonian/layout.h"
#include "passes/block_names.h"
#include "records/free_format.h"
#include "text/text256.h"

namespace wfmerge {

namespace hamiltonian {
namespace {

// The degeneracies of a block: each at least 1 and within the I5 columns
// that the merged file gives it, and, after block 1, the same as block 1's.
void check_degeneracies(const InputFile& in, const Plan& plan, std::size_t b) {
  // Block b's values as just read. For block 1 there is nothing to compare them with yet:
  // plan.degeneracies is filled only after this check.
  const std::int32_t* mine = plan.read_into.get();
  for (std::int32_t r = 0; r < plan.nrpts; ++r) {
    const std::int32_t d = mine[r];
    const std::string which = "degeneracy " + std::to_string(r + 1) + " of " +
                              std::to_string(plan.nrpts) + " is " + std::to_string(d);
    if (d < 1)
      in.fail(at(Line::kReadDegeneracies), in.records(), which + "; each must be 1 or more");
    if (d > kMostIndex)
      in.fail(at(Line::kReadDegeneracies), in.records(),
              which + ", which does not fit the 5 columns (I5) of the merged file: at most " +
                  std::to_string(kMostIndex));
    if (b > 0 && d != plan.degeneracies[r])
      in.fail(at(Line::kReadDegeneracies), in.records(),
              which + ", where " + block_label(1, plan.blocks[0].name) + " has " +
                  std::to_string(plan.degeneracies[r]) +
                  ": every block must have the same R vectors and degeneracies");
  }
}

// One block's pass 1: header, sizes and degeneracies.
Block read_sizes(Plan& plan, std::size_t b, const std::string& name) {
  // One state serves all blocks: a count record that leaves its value unset, by a null value or a
  // slash, keeps the count of the block before. A fresh state for each block would lose it.
  State& state = plan.after_pass1;
  Block block;
  block.name = name;
  InputFile in(block.name, at(Line::kOpenBlock));
  block.identity = in.identity();
  // The header is passed over whatever it holds; block 1's is kept as
  // every text of the program is, its first 256 characters.
  const std::string_view header = in.take_record(at(Line::kReadHeader));
  if (b == 0) plan.header = std::string(Text256(header).trimmed());
  in.end_statement();

  read_free(in, {FreeTarget::integer(&state.nw)}, at(Line::kReadFunctions));
  // Zero is allowed: such a block adds no rows to the merged matrices, but its R-vector count and
  // degeneracies must still match block 1's.
  if (state.nw < 0)
    in.fail(at(Line::kReadFunctions), in.records(),
            "the WF count is " + std::to_string(state.nw) + "; it must be 0 or more");
  read_free(in, {FreeTarget::integer(&state.nrpts)}, at(Line::kReadRpoints));
  if (state.nrpts < 1)
    in.fail(at(Line::kReadRpoints), in.records(),
            "the R-vector count is " + std::to_string(state.nrpts) + "; it must be 1 or more");
  // Block 1 sizes both arrays, 400 bytes each for 100 R vectors. Later blocks must give the same
  // count, so the read below stays within read_into.
  if (b == 0) {
    plan.nrpts = state.nrpts;
    const std::uint64_t bytes = sizeof(std::int32_t) * static_cast<std::uint64_t>(plan.nrpts);
    plan.degeneracies = allocate_array<std::int32_t>(bytes, at(Line::kAllocateDegeneracies));
    plan.read_into = allocate_array<std::int32_t>(bytes, at(Line::kAllocateDegeneracies));
  } else if (state.nrpts != plan.nrpts) {
    in.fail(at(Line::kReadRpoints), in.records(),
            "the R-vector count is " + std::to_string(state.nrpts) + ", where " +
                block_label(1, plan.blocks[0].name) + " has " + std::to_string(plan.nrpts) +
                ": every block must have the same R vectors");
  }
  // read_into is not cleared between blocks, so an entry that the read leaves unset still holds
  // the value of the block before.
  read_free_integers(in, plan.read_into.get(), static_cast<std::size_t>(plan.nrpts),
                     at(Line::kReadDegeneracies));
  check_degeneracies(in, plan, b);
  // Kept apart from read_into, which the next block's read overwrites, and copied only once the
  // values have passed the check.
  if (b == 0)
    std::memcpy(plan.degeneracies.get(), plan.read_into.get(),
                sizeof(std::int32_t) * static_cast<std::size_t>(plan.nrpts));
  // Taken right after the degeneracies, before any element record is read: pass 2 resumes here
  // without reading the header and counts again.
  block.elements_at = in.mark();
  block.nw = state.nw;
  return block;
}  // closed

}  // namespace

// Reads the blocks in the order of their names and places each one after the WFs of those before
// it. WF counts of 3, 0 and 2 give istart 1, 4 and 4 and a total of 5. The reference is the index,
// from 0, of the first block with WFs, here 0; it stays negative if none has any.
Plan first_pass(std::span<const std::string> names, RecordSink& con, const std::string& output) {
  Plan plan;
  plan.output = output;
  plan.blocks.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto b = static_cast<std::int32_t>(i + 1);
    const std::string name = block_file_name(names[i], b + 1, at(Line::kOpenBlock));
    Block block = read_sizes(plan, i, name);
    write_free(con,
               {"block # ", b, "file = ", block.name, " num_wann = ", block.nw,
                " nrpts = ", plan.after_pass1.nrpts},
               at(Line::kBlockLine));
    // Added in 64 bits, since two 32-bit counts can pass INT32_MAX. A larger sum throws, so the
    // narrowing at the end of the loop loses nothing.
    const std::int64_t sum = std::int64_t{plan.nw_tot} + block.nw;
    if (sum > INT32_MAX)
      throw FatalError(at(Line::kBlockLine), "file " + quoted(block.name), 0,
                       "the WF counts of blocks 1 to " + std::to_string(b) + " add up to " +
                           std::to_string(sum) + ", more than 2147483647");
    // Needs the total without this block, so nw_tot is brought up to date only afterwards.
    block.istart = plan.nw_tot + 1;
    if (block.nw >= 1 && plan.reference < 0) plan.reference = static_cast<std::int64_t>(i);
    plan.blocks.push_back(std::move(block));
    plan.nw_tot = static_cast<std::int32_t>(sum);
  }
  return plan;
}

// The limit holds for the merged indices, so it can be tested only when all blocks are counted:
// two blocks of 60000 WFs each fit five columns alone, but their total of 120000 does not.
void check_totals(const Plan& plan) {
  if (plan.nw_tot > kMostIndex)
    throw FatalError(at(Line::kFinalFunctions), "output file " + quoted(plan.output), 0,
                     "the blocks have " + std::to_string(plan.nw_tot) +
                         " WFs in all: the indices m and n beyond " + std::to_string(kMostIndex) +
                         " would not fit the 5 columns (I5) that the merged file gives them");
  // One factor is widened first, as 60000 * 60000 = 3600000000 already exceeds 32 bits.
  // sequential_memory relies on this check to keep its own product from overflowing.
  check_describable(std::int64_t{plan.nw_tot} * plan.nw_tot, plan.nrpts);
}

void warn_after_first_pass(const Plan& plan, Warnings& warn) {
  check_block_names(std::span<const Block>(plan.blocks), plan.output.c_str(), warn);
}

namespace {

// The merge's part in the skeleton.
class HrMerge final : public Merge {
 public:
  Places places() const override {
    return {at(Line::kOpenOutput), at(Line::kWritingLine), at(Line::kCloseOutput)};
  }

  void first_pass(std::span<const std::string> names, RecordSink& con, Progress&,
                  const OutputOptions&, const std::string& output) override {
    // The qualified name is needed: inside the class, the bare one finds this member instead of
    // the free function.
    plan_ = hamiltonian::first_pass(names, con, output);
  }

  // Each block is listed with the plan's R-vector count, which is also its own, since read_sizes
  // refuses a block with another.
  void summarise(RunSummary& summary) const override {
    for (const Block& block : plan_.blocks)
      summary.blocks.push_back({block.name,
                                static_cast<std::uint64_t>(block.identity.size),
                                {{"wfs", block.nw}, {"rpoints", plan_.nrpts}}});
    summary.totals = {{"wfs", plan_.nw_tot}, {"rpoints", plan_.nrpts}};
  }

  // The name passed in is not used; the plan has kept the output name since first_pass.
  void warn_after_first_pass(Warnings& warn, const std::string&) const override {
    hamiltonian::warn_after_first_pass(plan_, warn);
  }

  void after_first_pass(RecordSink& con) const override {
    // Written before the check, so that the console has the totals even when check_totals throws.
    final_lines(con, plan_, Line::kFinalFunctions, Line::kFinalRpoints);
    check_totals(plan_);
  }

  std::uint64_t block_bytes() const override {
    return file_bytes(std::span<const Block>(plan_.blocks));
  }
  // Two doubles per merged element and three 32-bit integers per R vector: 10 WFs and 100 R
  // vectors give 16 * 10 * 10 * 100 + 12 * 100 = 161200 bytes.
  std::uint64_t sequential_memory() const override { return hamiltonian::sequential_memory(plan_); }
  std::uint64_t output_bytes() const override { return output_size(plan_); }

  std::unique_ptr<OutputFile> streamed_pass(Progress& progress, Warnings&,
                                            const OutputOptions& options) override {
    return hamiltonian::streamed_pass(plan_, progress, options);
  }
  void sequential_pass(RecordSink& con, Progress& progress, Warnings& warn,
                       const OutputOptions& options) override {
    hamiltonian::sequential_pass(plan_, con, progress, warn, options);
  }

  void reading_lines(RecordSink& con, std::size_t count) const override {
    // The callback writes a block's first and last merged row: istart 4 with 2 rows gives 4 and 5.
    write_reading_lines(con, std::span<const Block>(plan_.blocks), count, at(Line::kReadingLine),
                        at(Line::kRowsLine), [&](const Block& block) { rows_line(con, block); });
  }
  void after_reading_lines(RecordSink& con) const override {
    // The same totals as after pass 1, reported under statements 243 and 244 instead of 220 and
    // 221.
    final_lines(con, plan_, Line::kFinalFunctionsAgain, Line::kFinalRpointsAgain);
  }

 private:
  // Assigned as a whole by first_pass, which must run before the other methods that read it;
  // places alone does without it.
  Plan plan_;
};

}  // namespace
}  // namespace hamiltonian

std::unique_ptr<Merge> make_hr_merge() {
  return std::make_unique<hamiltonian::HrMerge>();
}

}  // namespace wfmerge
