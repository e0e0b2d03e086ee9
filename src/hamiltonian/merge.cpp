// The Hamiltonian merge's part in the skeleton.
#include <memory>
#include <optional>
#include <string>

#include "hamiltonian/hamiltonian.h"
#include "hamiltonian/internal.h"

namespace wfmerge {

namespace hamiltonian {
namespace {

// Carries the Hamiltonian merge through the skeleton's steps by handing one Plan to the free
// functions that do the work. first_pass fills the plan; the size estimates, the console lines and
// both forms of pass 2 read it. stream reads the blocks and writes the merged file together, for
// plans that streamable accepts. The other form goes through memory: read_blocks fills the dense
// arrays and write_merged writes them out, so it must follow read_blocks. Where a BlockFacts was
// given, either form leaves the R vectors in it.
class HrMerge final : public Merge {
 public:
  Places places() const override {
    return {at(Line::kOpenOutput), at(Line::kWritingLine), at(Line::kCloseOutput)};
  }

  void keep_facts(BlockFacts* facts) override { facts_ = facts; }

  void first_pass(std::span<const std::string> names, RecordSink& con, MergedFile& file) override {
    plan_ = hamiltonian::first_pass(names, con, file.name());
    // Set after the assignment, which replaces the whole plan. keep_facts must come before this
    // call, or the streamed pass finds no facts to fill.
    plan_.facts = facts_;
  }

  void summarise(RunSummary& summary) const override {
    for (const Block& block : plan_.blocks)
      summary.blocks.push_back({block.name,
                                static_cast<std::uint64_t>(block.identity.size),
                                {{"wfs", block.nw}, {"rpoints", plan_.nrpts}}});
    summary.totals = {{"wfs", plan_.nw_tot}, {"rpoints", plan_.nrpts}};
  }

  void warn_after_first_pass(Warnings& warn, const std::string& output) const override {
    hamiltonian::warn_after_first_pass(plan_, warn, output);
  }

  void after_first_pass(RecordSink& con) const override {
    final_lines(con, plan_, Line::kFinalFunctions, Line::kFinalRpoints);
    check_totals(plan_);
  }

  Sizes sizes() const override {
    return {file_bytes(std::span<const Block>(plan_.blocks)), sequential_memory(plan_),
            output_size(plan_)};
  }

  bool streamable() const override { return hamiltonian::streamable(plan_); }
  void stream(OutputFile& out, Progress&, Warnings&) override {
    hamiltonian::stream(plan_, out);
    // Reached only when stream returns: an exception leaves the flag as it was, since the vectors
    // gathered by then may be incomplete.
    if (facts_ != nullptr) facts_->rvectors_kept = true;
  }
  void check_blocks(Progress& progress) override { hamiltonian::check_blocks(plan_, progress); }
  void read_blocks(RecordSink& con, Progress& progress, Warnings&) override {
    dense_.emplace(read_dense(plan_, con, progress));
    // A negative reference means that no block had WFs in pass 1, so no element record gave an R
    // vector; the facts then get an empty list instead of an array that nothing filled.
    if (facts_ != nullptr && plan_.reference >= 0) {
      facts_->rvectors.assign(dense_->rvec.get(),
                              dense_->rvec.get() + 3 * static_cast<std::size_t>(plan_.nrpts));
      facts_->rvectors_kept = true;
    } else if (facts_ != nullptr) {
      facts_->rvectors.clear();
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
  std::optional<Dense> dense_;
  BlockFacts* facts_ = nullptr;
};

}  // namespace
}  // namespace hamiltonian

std::unique_ptr<Merge> make_hr_merge() {
  return std::make_unique<hamiltonian::HrMerge>();
}

}  // namespace wfmerge
