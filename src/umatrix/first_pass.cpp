// Pass 1 of the unitary-matrix merge: every block's header and counts, with
// a console line each; then the counts that drive each block in pass 2.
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
#include "umatrix/internal.h"
#include "umatrix/umatrix.h"

namespace wfmerge::umatrix {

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

}  // namespace wfmerge::umatrix
