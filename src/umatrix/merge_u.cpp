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

[[noreturn]] void refuse(const Block& b, int line, const std::string& problem) {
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
    block.name = block_file_name(names[i], b + 1, at(142));
    {
      InputFile in(block.name, at(142));
      block.identity = in.identity();
      read_header(in, state, 143);
      block.counts_at = in.mark();
      block.counts = read_counts(in, state, 144);
    }  // closed: 145
    // In pass 1 the block counts as the variables now hold it.
    block.nkpt = state.nkpt;
    block.nbnd = state.nbnd;
    if (block.nbnd < 0)
      refuse(block, 144,
             "the band count (third value of the counts record) is " + std::to_string(block.nbnd) +
                 "; it must be 0 or more");
    write_free(con, {"block # ", b, "file = ", block.name, " nbnd = ", block.nbnd}, at(146));
    const std::int64_t sum = std::int64_t{plan.nbnd_tot} + block.nbnd;
    if (sum > INT32_MAX)
      refuse(block, 146,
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
      refuse(plan.blocks[b], 144,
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

// The console lines of pass 2 for its first `count` blocks.
// Written in one go, after the blocks were streamed: gathered, so that
// thousands of blocks do not cost thousands of writes.
void reading_lines(RecordSink& con, const Plan& plan, std::size_t count) {
  con.gather(true, at(159));
  for (std::size_t b = 0; b < count; ++b) {
    const Block& block = plan.blocks[b];
    write_free(con, {"Reading ", block.name}, at(159));
    write_free(con, {"istart = ", first_row(block), " iend = ", last_row(block)}, at(165));
  }
  con.gather(false, at(165));
}

// The blocks and totals as pass 1 found them, for the run's summary.
void summarise(const Plan& plan, RunSummary& summary) {
  for (const Block& block : plan.blocks)
    summary.blocks.push_back({block.name,
                              static_cast<std::uint64_t>(block.identity.size),
                              {{"bands", block.nbnd}, {"kpoints", block.nkpt}}});
  summary.totals = {{"bands", plan.nbnd_tot}, {"kpoints", plan.nkpt}};
}

}  // namespace
}  // namespace umatrix

void merge_u(std::span<const std::string> names, RecordSink& con, Progress& progress,
             const OutputOptions& options) {
  using namespace umatrix;
  const std::string output = options.file("wann_u.mat");
  Warnings warn(STDERR_FILENO, &progress, options.strict, options.summary);
  const Plan plan = first_pass(names, con);
  if (options.summary != nullptr) {
    options.summary->output = output;
    summarise(plan, *options.summary);
  }
  warn_after_first_pass(plan, warn, output);
  warn.flush();
  write_free(con, {"Final # of bands   = ", plan.nbnd_tot}, at(150));
  write_free(con, {"Final # of kpoints = ", plan.nkpt}, at(151));
  overflow_test(plan);
  check_replaceable(output, at(185));

  std::uint64_t block_bytes = 0;
  for (const Block& block : plan.blocks)
    block_bytes += static_cast<std::uint64_t>(block.identity.size);
  const auto out = stream_second_pass(
      {output.c_str(), warn, progress, sequential_memory(plan), block_bytes},
      [&] { return streamed_pass(plan, progress, warn, options); },
      [&](std::size_t blocks) { reading_lines(con, plan, blocks); });
  if (!out) return sequential_pass(plan, con, progress, warn, options);
  if (options.summary != nullptr) options.summary->pass = "streamed";

  // Streamed: every block read, so nothing can fall back any more. The
  // console lines are those of the sequential pass; a failure of the output,
  // held until now, is reported by the commit after them, as the sequential
  // pass reports it after its own.
  reading_lines(con, plan, plan.blocks.size());
  write_free(con, {"Final # of bands   = ", plan.nbnd_tot}, at(181));
  write_free(con, {"Final # of kpoints = ", plan.nkpt}, at(182));
  progress.finish();
  write_free(con, {"Writing ", output}, at(184));
  out->commit(at(195));
  if (options.summary != nullptr)
    options.summary->output_bytes = output_size(plan.nkpt, plan.nbnd_tot);
}

}  // namespace wfmerge
