// The centres merge: pass 1 counts every block's centres, then pass 2 is
// streamed when it can be, in the program's sequential order otherwise.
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

// The merged file, to be opened in pass 1 for the centre records that
// pass 1 can write as it reads them, where pass 2 would stream: not when it
// is asked not to, nor for a target that is written in place (a FIFO, a
// device, the console's own stream), whose first record cannot be written
// again once the count is known. Null otherwise; pass 2 then opens it.
std::unique_ptr<EarlyCentres> open_early(const std::string& name, const OutputOptions& options,
                                         Progress& progress) {
  if (sequential_asked() || !written_in_place(name).empty()) return nullptr;
  auto early = std::make_unique<EarlyCentres>();
  early->name = &name;
  early->progress = &progress;
  early->sync = options.sync;
  return early;
}

// The merge's part in the skeleton.
class CentresMerge final : public Merge {
 public:
  Places places() const override {
    return {at(Line::kOpenOutput), at(Line::kWritingLine), at(Line::kCloseOutput)};
  }

  void first_pass(std::span<const std::string> names, RecordSink& con, Progress& progress,
                  const OutputOptions& options, const std::string& output) override {
    early_ = open_early(output, options, progress);
    plan_ = centres::first_pass(names, con, early_.get());
  }

  // The blocks and totals as pass 1 found them.
  void summarise(RunSummary& summary) const override {
    for (std::size_t i = 0; i < plan_.files.size(); ++i)
      summary.blocks.push_back(
          {plan_.files[i],
           static_cast<std::uint64_t>(plan_.identity[i].size),
           {{"centres", plan_.ncentres[i]}, {"atoms", plan_.nsites[i] - plan_.ncentres[i]}}});
    summary.totals = {{"centres", plan_.total}, {"atoms", plan_.natoms}};
  }

  void warn_after_first_pass(Warnings& warn, const std::string& output) const override {
    centres::warn_after_first_pass(plan_, warn, output);
  }

  void after_first_pass(RecordSink& con) const override {
    write_free(con, {"Final number of centres = ", plan_.total}, at(Line::kFinalCentres));
  }

  std::uint64_t block_bytes() const override {
    std::uint64_t bytes = 0;
    for (const FileIdentity& file : plan_.identity) bytes += static_cast<std::uint64_t>(file.size);
    return bytes;
  }
  std::uint64_t sequential_memory() const override { return centres::sequential_memory(plan_); }
  std::uint64_t output_bytes() const override { return output_size(plan_); }

  std::unique_ptr<OutputFile> streamed_pass(Progress& progress, Warnings&,
                                            const OutputOptions& options) override {
    if (early_ != nullptr && early_->out == nullptr) early_.reset();  // pass 1 wrote nothing
    return centres::streamed_pass(plan_, progress, options, early_.get());
  }
  void sequential_pass(RecordSink& con, Progress& progress, Warnings&,
                       const OutputOptions& options) override {
    early_.reset();  // what pass 1 wrote is of no use now
    centres::sequential_pass(plan_, con, progress, options);
  }

  // Written in one go, after the blocks were streamed: gathered, so that
  // thousands of blocks do not cost thousands of writes.
  // Its blocks have one line each: `next_name` adds none.
  void reading_lines(RecordSink& con, std::size_t count, bool) const override {
    con.gather(true, at(Line::kAtomsLine));
    write_free(con, {"number of atoms = ", plan_.natoms}, at(Line::kAtomsLine));
    for (std::size_t i = 0; i < count; ++i)
      write_free(con, {"Reading ", plan_.files[i]}, at(Line::kReadingLine));
    con.gather(false, at(Line::kReadingLine));
  }

 private:
  Plan plan_;
  std::unique_ptr<EarlyCentres> early_;
};

}  // namespace
}  // namespace centres

std::unique_ptr<Merge> make_centres_merge() {
  return std::make_unique<centres::CentresMerge>();
}

}  // namespace wfmerge
