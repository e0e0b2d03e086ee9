// The shift merge's part in the skeleton.
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "passes/streamed_pass.h"
#include "wsvec/internal.h"
#include "wsvec/wsvec.h"

namespace wfmerge {

namespace wsvec {
namespace {

class WsvecMerge final : public Merge {
 public:
  Places places() const override {
    return {at(Line::kOpenOutput), at(Line::kWritingLine), at(Line::kCloseOutput)};
  }

  // The file states none of its sizes: pass 1 reads every block in full.
  // Where pass 2 would stream, it writes the merged file as it goes, so
  // that each block is read once; whatever it meets that it does not take
  // (a fault of a block above all), the statements' pass 1 reads again, and
  // reports.
  void keep_facts(BlockFacts* facts) override { facts_ = facts; }

  void first_pass(std::span<const std::string> names, RecordSink& con, MergedFile& file) override {
    plan_.facts = facts_;
    if (OutputFile* out = file.may_open_early() ? file.open_early() : nullptr; out != nullptr) {
      try {
        plan_ = first_pass_writing(names, *out, file.name(), facts_);
        written_ = true;
      } catch (const FatalError&) {
      } catch (const StreamAbandoned&) {
      } catch (const std::bad_alloc&) {
      }
      if (written_) {
        for (std::size_t b = 0; b < plan_.blocks.size(); ++b) block_line(con, plan_, b);
        return;
      }
      file.discard();
    }
    plan_ = wsvec::first_pass(names, con, file.name());
    plan_.facts = facts_;
  }

  void summarise(RunSummary& summary) const override {
    for (const Block& block : plan_.blocks)
      summary.blocks.push_back({block.name,
                                static_cast<std::uint64_t>(block.identity.size),
                                {{"wfs", block.nw}, {"rpoints", block.nrpts}}});
    summary.totals = {{"wfs", plan_.nw_tot}, {"rpoints", plan_.nrpts}};
  }

  void warn_after_first_pass(Warnings& warn, const std::string& output) const override {
    wsvec::warn_after_first_pass(plan_, warn, output);
  }

  void after_first_pass(RecordSink& con) const override {
    final_lines(con, plan_, Line::kFinalFunctions, Line::kFinalRpoints);
    check_totals(plan_);
  }

  Sizes sizes() const override {
    return {file_bytes(std::span<const Block>(plan_.blocks)), sequential_memory(plan_),
            output_size(plan_)};
  }

  void stream(OutputFile& out, Progress&, Warnings&) override {
    if (!written_) wsvec::stream(plan_, out);
    if (facts_ != nullptr) facts_->rvectors_kept = true;
  }
  void read_blocks(RecordSink& con, Progress& progress, Warnings&) override {
    dense_.emplace(read_dense(plan_, con, progress));
    if (facts_ != nullptr) {
      facts_->rvectors.assign(dense_->rvec.get(),
                              dense_->rvec.get() + 3 * static_cast<std::size_t>(plan_.nrpts));
      facts_->rvectors_kept = true;
    }
  }
  void write_merged(RecordSink& out) override { write_dense(plan_, *dense_, out); }

  void reading_lines(RecordSink& con, std::size_t count, bool next_name) const override {
    write_reading_lines(con, std::span<const Block>(plan_.blocks), count, next_name,
                        at(Line::kReadingLine), at(Line::kRowsLine),
                        [&](const Block& block) { rows_line(con, block); });
  }
  void after_reading_lines(RecordSink& con) const override {
    final_lines(con, plan_, Line::kFinalFunctionsAgain, Line::kFinalRpointsAgain);
  }

 private:
  Plan plan_;
  bool written_ = false;  // pass 1 wrote the merged file
  std::optional<Dense> dense_;
  BlockFacts* facts_ = nullptr;
};

}  // namespace
}  // namespace wsvec

std::unique_ptr<Merge> make_wsvec_merge() {
  return std::make_unique<wsvec::WsvecMerge>();
}

}  // namespace wfmerge
