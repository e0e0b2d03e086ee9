// The centres merge's part in the skeleton.
#include <memory>
#include <optional>

#include "centres/centres.h"
#include "centres/internal.h"
#include "files/record_sink.h"
#include "records/free_format.h"

namespace wfmerge {

namespace centres {
namespace {

class CentresMerge final : public Merge {
 public:
  Places places() const override {
    return {at(Line::kOpenOutput), at(Line::kWritingLine), at(Line::kCloseOutput)};
  }

  // Where pass 2 would stream, pass 1 writes the centre records that it can
  // as it reads them, into the merged file opened at the first of them.
  void first_pass(std::span<const std::string> names, RecordSink& con, MergedFile& file) override {
    if (file.may_open_early()) {
      early_ = std::make_unique<EarlyCentres>();
      early_->file = &file;
    }
    plan_ = centres::first_pass(names, con, early_.get());
  }

  // The blocks and totals as pass 1 found them.
  void summarise(RunSummary& summary) const override {
    for (const Block& block : plan_.blocks)
      summary.blocks.push_back(
          {block.name,
           static_cast<std::uint64_t>(block.identity.size),
           {{"centres", block.ncentres}, {"atoms", block.nsites - block.ncentres}}});
    summary.totals = {{"centres", plan_.total}, {"atoms", plan_.natoms}};
  }

  void warn_after_first_pass(Warnings& warn, const std::string& output) const override {
    centres::warn_after_first_pass(plan_, warn, output);
  }

  void after_first_pass(RecordSink& con) const override {
    write_free(con, {"Final number of centres = ", plan_.total}, at(Line::kFinalCentres));
  }

  Sizes sizes() const override {
    return {file_bytes(std::span<const Block>(plan_.blocks)), sequential_memory(plan_),
            output_size(plan_)};
  }

  void stream(OutputFile& out, Progress& progress, Warnings&) override {
    if (early_ != nullptr && early_->out == nullptr) early_.reset();  // pass 1 wrote nothing
    centres::stream(plan_, out, progress, early_.get());
  }
  void read_blocks(RecordSink& con, Progress& progress, Warnings&) override {
    early_.reset();  // what pass 1 wrote is of no use now
    dense_.emplace(read_dense(plan_, con, progress));
  }
  void write_merged(RecordSink& out) override { write_dense(plan_, *dense_, out); }

  // Written in one go, after the blocks were streamed: gathered, so that
  // thousands of blocks do not cost thousands of writes. Its blocks have
  // one line each: `next_name` adds none.
  void reading_lines(RecordSink& con, std::size_t count, bool) const override {
    con.gather(true, at(Line::kAtomsLine));
    write_free(con, {"number of atoms = ", plan_.natoms}, at(Line::kAtomsLine));
    for (std::size_t i = 0; i < count; ++i)
      write_free(con, {"Reading ", plan_.blocks[i].name}, at(Line::kReadingLine));
    con.gather(false, at(Line::kReadingLine));
  }

 private:
  Plan plan_;
  std::unique_ptr<EarlyCentres> early_;
  std::optional<Dense> dense_;
};

}  // namespace
}  // namespace centres

std::unique_ptr<Merge> make_centres_merge() {
  return std::make_unique<centres::CentresMerge>();
}

}  // namespace wfmerge
