// The centres merge: pass 1 counts every block's centres, then pass 2 is
// streamed when it can be, in the program's sequential order otherwise.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "centres/centres.h"
#include "centres/layout.h"
#include "console/progress.h"
#include "console/warnings.h"
#include "files/input_file.h"
#include "files/output_file.h"
#include "files/record_sink.h"
#include "passes/streamed_pass.h"
#include "records/free_format.h"

namespace wfmerge {

namespace centres {
namespace {

// The merged file opened before pass 1, for the centre records that pass 1
// can write as it reads them, where pass 2 would stream: not when it is
// asked not to, nor for a target that is written in place (a FIFO, a
// device, the console's own stream), whose first record cannot be written
// again once the count is known. Null otherwise; pass 2 then opens it.
std::unique_ptr<EarlyCentres> open_early(const OutputOptions& options, Progress& progress) {
  const std::string name = options.file("wann_centres.xyz");
  struct stat st;
  if (sequential_asked() || !written_in_place(name).empty()) return nullptr;
  if (::stat(name.c_str(), &st) == 0 ? S_ISDIR(st.st_mode) : errno != ENOENT) return nullptr;
  auto early = std::make_unique<EarlyCentres>();
  // Its failures are held, to be reported after pass 1's, or met again by
  // the pass 2 that opens the file itself.
  early->out =
      std::make_unique<OutputFile>(name, at(110), &progress, OutputPlan{0, true, options.sync});
  if (!early->out->rewritable()) return nullptr;
  // The count record stands first with its width: its value is written
  // over it once pass 1 has counted.
  Plan unknown;
  write_heading(*early->out, unknown);
  early->bytes = output_size(unknown);
  return early;
}

// The console lines of pass 2 for its first `count` blocks.
// Written in one go, after the blocks were streamed: gathered, so that
// thousands of blocks do not cost thousands of writes.
void reading_lines(RecordSink& con, const Plan& plan, std::size_t count) {
  con.gather(true, at(79));
  write_free(con, {"number of atoms = ", plan.natoms}, at(79));
  for (std::size_t i = 0; i < count; ++i) write_free(con, {"Reading ", plan.files[i]}, at(87));
  con.gather(false, at(87));
}

// The blocks and totals as pass 1 found them, for the run's summary.
void summarise(const Plan& plan, RunSummary& summary) {
  for (std::size_t i = 0; i < plan.files.size(); ++i)
    summary.blocks.push_back(
        {plan.files[i],
         static_cast<std::uint64_t>(plan.identity[i].size),
         {{"centres", plan.ncentres[i]}, {"atoms", plan.nsites[i] - plan.ncentres[i]}}});
  summary.totals = {{"centres", plan.total}, {"atoms", plan.natoms}};
}

}  // namespace
}  // namespace centres

void merge_centres(std::span<const std::string> names, RecordSink& con, Progress& progress,
                   const OutputOptions& options) {
  using namespace centres;
  const std::string output = options.file("wann_centres.xyz");
  Warnings warn(STDERR_FILENO, &progress, options.strict, options.summary);
  std::unique_ptr<EarlyCentres> early = open_early(options, progress);
  const Plan plan = first_pass(names, con, early.get());
  if (options.summary != nullptr) {
    options.summary->output = output;
    summarise(plan, *options.summary);
  }
  warn_after_first_pass(plan, warn, output);
  warn.flush();
  write_free(con, {"Final number of centres = ", plan.total}, at(75));
  check_replaceable(output, at(110));

  std::uint64_t block_bytes = 0;
  for (const FileIdentity& file : plan.identity)
    block_bytes += static_cast<std::uint64_t>(file.size);
  const auto out = stream_second_pass(
      {output.c_str(), warn, progress, sequential_memory(plan), block_bytes},
      [&] { return streamed_pass(plan, progress, options, early.get()); },
      [&](std::size_t blocks) { reading_lines(con, plan, blocks); });
  if (!out) {
    early.reset();  // what pass 1 wrote is of no use now
    return sequential_pass(plan, con, progress, options);
  }

  // Streamed: every block read, so nothing can fall back any more. The
  // console lines are those of the sequential pass; a failure of the output,
  // held until now, is reported by the commit after them, as the sequential
  // pass reports it after its own.
  reading_lines(con, plan, plan.files.size());
  progress.finish();
  write_free(con, {"Writing ", output}, at(109));
  // In place before the driver's closing banner.
  out->commit(at(119));
  if (options.summary != nullptr) {
    options.summary->pass = "streamed";
    options.summary->output_bytes = output_size(plan);
  }
}

}  // namespace wfmerge
