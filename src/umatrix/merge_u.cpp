// The unitary-matrix merge: pass 1 over the blocks' counts, then pass 2
// streamed when it can be, the program's sequential order otherwise.
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <string>

#include "base/fatal.h"
#include "console/progress.h"
#include "console/warnings.h"
#include "files/input_file.h"
#include "files/output_file.h"
#include "files/record_sink.h"
#include "passes/streamed_pass.h"
#include "records/free_format.h"
#include "umatrix/layout.h"
#include "umatrix/umatrix.h"

namespace wfmerge {

namespace umatrix {
namespace {

[[noreturn]] void refuse(const Block& b, Line line, const std::string& problem) {
  throw FatalError(at(line), "file " + quoted(b.name), 0, problem);
}

}  // namespace

Plan first_pass(std::span<const std::string> names, RecordSink& con) {
  Plan plan;
  // Sized once: a list that grows by doubling would hold its old and new
  // copies at once, the peak of a merge of many blocks.
  plan.blocks.reserve(names.size());
  State& state = plan.after_pass1;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto b = static_cast<std::int32_t>(i + 1);
    Block block;
    block.name = block_file_name(names[i], b + 1, at(Line::kOpenBlock));
    {
      InputFile in(block.name, at(Line::kOpenBlock));
      block.identity = in.identity();
      read_header(in, state, Line::kReadHeader);
      block.counts_at = in.mark();
      block.counts = read_counts(in, state, Line::kReadCounts);
    }  // closed: 145
    // In pass 1 the block counts as the variables now hold it.
    block.nkpt = state.nkpt;
    block.nbnd = state.nbnd;
    if (block.nbnd < 0)
      refuse(block, Line::kReadCounts,
             "the band count (third value of the counts record) is " + std::to_string(block.nbnd) +
                 "; it must be 0 or more");
    write_free(con, {"block # ", b, "file = ", block.name, " nbnd = ", block.nbnd},
               at(Line::kBlockLine));
    const std::int64_t sum = std::int64_t{plan.nbnd_tot} + block.nbnd;
    if (sum > INT32_MAX)
      refuse(block, Line::kBlockLine,
             "the band counts of blocks 1 to " + std::to_string(b) + " add up to " +
                 std::to_string(sum) + ", more than 2147483647");
    plan.blocks.push_back(std::move(block));
    plan.nbnd_tot = static_cast<std::int32_t>(sum);
  }
  const std::int32_t nkpt = plan.nkpt = state.nkpt;
  // The last block's k-point count sizes the merged file; no block may hold
  // more. A count below 0 means no k-point, as the loops over k-points read it.
  for (std::size_t b = 0; b + 1 < plan.blocks.size(); ++b) {
    if (std::max(plan.blocks[b].nkpt, 0) > std::max(nkpt, 0))
      refuse(plan.blocks[b], Line::kReadCounts,
             "block " + std::to_string(b + 1) + " has " + std::to_string(plan.blocks[b].nkpt) +
                 " k-points, more than the " + std::to_string(nkpt) +
                 " of the last block, which sets the k-points of the merged file");
  }
  plan_second_pass(plan);
  return plan;
}

void plan_second_pass(Plan& plan) {
  // Pass 2 reads every counts record again, starting from the variables as
  // pass 1 left them: a block whose record leaves a count unset takes the
  // count read before it, which in pass 2 can be another than in pass 1.
  State state = plan.after_pass1;
  std::int64_t offset = 0;
  for (Block& block : plan.blocks) {
    block.counts.apply(state);
    block.nkpt = state.nkpt;
    block.nbnd = state.nbnd;
    block.istart = offset + 1;
    offset += block.nbnd;
    const bool stores = block.nkpt >= 1 && block.nbnd >= 1;
    if (stores && (offset > plan.nbnd_tot || block.nkpt > plan.nkpt)) plan.fits = false;
    if (offset > INT32_MAX || block.nbnd < 0) plan.fits = false;
  }
}

namespace {

// The merged matrices must be describable: n^2 * nkpt below 2^60.
void overflow_test(const Plan& plan) {
  if (plan.nkpt < 1) return;
  const std::int64_t n = std::max(plan.nbnd_tot, 0);
  constexpr std::int64_t kLimit = (std::int64_t{1} << 60) - 1;
  if (INT64_MAX / plan.nkpt < n * n || n * n * plan.nkpt > kLimit) throw FatalError::overflow();
}

// The merge's part in the skeleton.
class UMerge final : public Merge {
 public:
  Places places() const override {
    return {at(Line::kOpenOutput), at(Line::kWritingLine), at(Line::kCloseOutput)};
  }

  void first_pass(std::span<const std::string> names, RecordSink& con, Progress&,
                  const OutputOptions&, const std::string&) override {
    plan_ = umatrix::first_pass(names, con);
  }

  // The blocks and totals as pass 1 found them.
  void summarise(RunSummary& summary) const override {
    for (const Block& block : plan_.blocks)
      summary.blocks.push_back({block.name,
                                static_cast<std::uint64_t>(block.identity.size),
                                {{"bands", block.nbnd}, {"kpoints", block.nkpt}}});
    summary.totals = {{"bands", plan_.nbnd_tot}, {"kpoints", plan_.nkpt}};
  }

  void warn_after_first_pass(Warnings& warn, const std::string& output) const override {
    umatrix::warn_after_first_pass(plan_, warn, output);
  }

  void after_first_pass(RecordSink& con) const override {
    write_free(con, {"Final # of bands   = ", plan_.nbnd_tot}, at(Line::kFinalBands));
    write_free(con, {"Final # of kpoints = ", plan_.nkpt}, at(Line::kFinalKpoints));
    overflow_test(plan_);
  }

  std::uint64_t block_bytes() const override {
    std::uint64_t bytes = 0;
    for (const Block& block : plan_.blocks)
      bytes += static_cast<std::uint64_t>(block.identity.size);
    return bytes;
  }
  std::uint64_t sequential_memory() const override { return umatrix::sequential_memory(plan_); }
  std::uint64_t output_bytes() const override { return output_size(plan_.nkpt, plan_.nbnd_tot); }

  std::unique_ptr<OutputFile> streamed_pass(Progress& progress, Warnings& warn,
                                            const OutputOptions& options) override {
    return umatrix::streamed_pass(plan_, progress, warn, options);
  }
  void sequential_pass(RecordSink& con, Progress& progress, Warnings& warn,
                       const OutputOptions& options) override {
    umatrix::sequential_pass(plan_, con, progress, warn, options);
  }

  // Written in one go, after the blocks were streamed: gathered, so that
  // thousands of blocks do not cost thousands of writes.
  void reading_lines(RecordSink& con, std::size_t count) const override {
    con.gather(true, at(Line::kReadingLine));
    for (std::size_t b = 0; b < count; ++b) {
      const Block& block = plan_.blocks[b];
      write_free(con, {"Reading ", block.name}, at(Line::kReadingLine));
      write_free(con, {"istart = ", first_row(block), " iend = ", last_row(block)},
                 at(Line::kRowsLine));
    }
    con.gather(false, at(Line::kRowsLine));
  }
  void after_reading_lines(RecordSink& con) const override {
    write_free(con, {"Final # of bands   = ", plan_.nbnd_tot}, at(Line::kFinalBandsAgain));
    write_free(con, {"Final # of kpoints = ", plan_.nkpt}, at(Line::kFinalKpointsAgain));
  }

 private:
  Plan plan_;
};

}  // namespace
}  // namespace umatrix

std::unique_ptr<Merge> make_u_merge() {
  return std::make_unique<umatrix::UMerge>();
}

}  // namespace wfmerge
