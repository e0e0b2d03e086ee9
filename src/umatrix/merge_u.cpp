// The unitary-matrix merge, square (U) or rectangular (U_dis): pass 1 over
// the blocks' counts, then pass 2 streamed when it can be, the program's
// sequential order otherwise.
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

Plan first_pass(std::span<const std::string> names, RecordSink& con, Shape shape) {
  Plan plan;
  plan.shape = shape;
  const bool square = shape == Shape::kSquare;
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
      block.counts = read_counts(in, state, Line::kReadCounts, shape);
    }  // closed: 145
    // In pass 1 the block counts as the variables now hold it.
    block.nkpt = state.nkpt;
    block.nbnd = state.nbnd;
    block.nwann = state.nwann;
    if (!square && block.nwann < 0)
      refuse(block, Line::kReadCounts,
             "the WF count (second value of the counts record) is " + std::to_string(block.nwann) +
                 "; it must be 0 or more");
    if (block.nbnd < 0)
      refuse(block, Line::kReadCounts,
             "the band count (third value of the counts record) is " + std::to_string(block.nbnd) +
                 "; it must be 0 or more");
    if (square)
      write_free(con, {"block # ", b, "file = ", block.name, " nbnd = ", block.nbnd},
                 at(Line::kBlockLine));
    else
      write_free(
          con,
          {"block # ", b, "file = ", block.name, " nbnd = ", block.nbnd, " nwann = ", block.nwann},
          at(Line::kBlockLine));
    const std::int64_t sum = std::int64_t{plan.nbnd_tot} + block.nbnd;
    if (sum > INT32_MAX)
      refuse(block, Line::kBlockLine,
             "the band counts of blocks 1 to " + std::to_string(b) + " add up to " +
                 std::to_string(sum) + ", more than 2147483647");
    const std::int64_t columns = std::int64_t{plan.nwann_tot} + block.nwann;
    if (!square && columns > INT32_MAX)
      refuse(block, Line::kBlockLine,
             "the WF counts of blocks 1 to " + std::to_string(b) + " add up to " +
                 std::to_string(columns) + ", more than 2147483647");
    plan.blocks.push_back(std::move(block));
    plan.nbnd_tot = static_cast<std::int32_t>(sum);
    plan.nwann_tot = square ? plan.nbnd_tot : static_cast<std::int32_t>(columns);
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
  std::int64_t offset = 0, column = 0;
  for (Block& block : plan.blocks) {
    block.counts.apply(state);
    block.nkpt = state.nkpt;
    block.nbnd = state.nbnd;
    block.nwann = state.nwann;
    block.istart = offset + 1;
    block.jstart = column + 1;
    offset += block.nbnd;
    column += block.nwann;
    const bool stores = block.nkpt >= 1 && block.nbnd >= 1 && block.nwann >= 1;
    if (stores && (offset > plan.nbnd_tot || column > plan.nwann_tot || block.nkpt > plan.nkpt))
      plan.fits = false;
    if (offset > INT32_MAX || column > INT32_MAX || block.nbnd < 0 || block.nwann < 0)
      plan.fits = false;
  }
}

namespace {

// The merge's part in the skeleton.
class UMerge final : public Merge {
 public:
  explicit UMerge(Shape shape) : shape_(shape) {}

  Places places() const override {
    return {at(Line::kOpenOutput), at(Line::kWritingLine), at(Line::kCloseOutput)};
  }

  void first_pass(std::span<const std::string> names, RecordSink& con, Progress&,
                  const OutputOptions&, const std::string&) override {
    plan_ = umatrix::first_pass(names, con, shape_);
  }

  // The blocks and totals as pass 1 found them.
  void summarise(RunSummary& summary) const override {
    const bool square = shape_ == Shape::kSquare;
    for (const Block& block : plan_.blocks) {
      RunSummary::Counts counts = {{"bands", block.nbnd}};
      if (!square) counts.push_back({"wfs", block.nwann});
      counts.push_back({"kpoints", block.nkpt});
      summary.blocks.push_back(
          {block.name, static_cast<std::uint64_t>(block.identity.size), std::move(counts)});
    }
    summary.totals = {{"bands", plan_.nbnd_tot}};
    if (!square) summary.totals.push_back({"wfs", plan_.nwann_tot});
    summary.totals.push_back({"kpoints", plan_.nkpt});
  }

  void warn_after_first_pass(Warnings& warn, const std::string& output) const override {
    umatrix::warn_after_first_pass(plan_, warn, output);
  }

  void after_first_pass(RecordSink& con) const override {
    final_lines(con, plan_, Line::kFinalBands, Line::kFinalKpoints);
    check_describable(std::int64_t{std::max(plan_.nbnd_tot, 0)} * std::max(plan_.nwann_tot, 0),
                      plan_.nkpt);
  }

  std::uint64_t block_bytes() const override {
    return file_bytes(std::span<const Block>(plan_.blocks));
  }
  std::uint64_t sequential_memory() const override { return umatrix::sequential_memory(plan_); }
  std::uint64_t output_bytes() const override {
    return output_size(plan_.nkpt, plan_.nbnd_tot, plan_.nwann_tot);
  }

  std::unique_ptr<OutputFile> streamed_pass(Progress& progress, Warnings& warn,
                                            const OutputOptions& options) override {
    return umatrix::streamed_pass(plan_, progress, warn, options);
  }
  void sequential_pass(RecordSink& con, Progress& progress, Warnings& warn,
                       const OutputOptions& options) override {
    umatrix::sequential_pass(plan_, con, progress, warn, options);
  }
  void check_blocks(Progress& progress) override { umatrix::check_blocks(plan_, progress); }

  // Written in one go, after the blocks were streamed.
  void reading_lines(RecordSink& con, std::size_t count, bool next_name) const override {
    write_reading_lines(con, std::span<const Block>(plan_.blocks), count, next_name,
                        at(Line::kReadingLine), at(Line::kRowsLine),
                        [&](const Block& block) { rows_line(con, plan_, block); });
  }
  void after_reading_lines(RecordSink& con) const override {
    final_lines(con, plan_, Line::kFinalBandsAgain, Line::kFinalKpointsAgain);
  }

 private:
  Shape shape_;
  Plan plan_;
};

}  // namespace
}  // namespace umatrix

std::unique_ptr<Merge> make_u_merge() {
  return std::make_unique<umatrix::UMerge>(umatrix::Shape::kSquare);
}

std::unique_ptr<Merge> make_u_dis_merge() {
  return std::make_unique<umatrix::UMerge>(umatrix::Shape::kRectangular);
}

}  // namespace wfmerge
