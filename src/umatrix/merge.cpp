// The unitary-matrix merge's part in the skeleton, square (U) or
// rectangular (U_dis).
#include <memory>
#include <optional>
#include <string>

#include "umatrix/internal.h"
#include "umatrix/umatrix.h"

namespace wfmerge {

namespace umatrix {
namespace {

// Carries the merge's state between the steps: first_pass fills plan_, which the later steps work
// from. After that, either stream writes the output straight from the blocks, or read_blocks fills
// dense_ and write_merged writes from it. keep_facts has to come before first_pass, which copies
// the pointer into the plan.
class UMerge final : public Merge {
 public:
  explicit UMerge(Shape shape) : shape_(shape) {}

  Places places() const override {
    return {at(Line::kOpenOutput), at(Line::kWritingLine), at(Line::kCloseOutput)};
  }

  void keep_facts(BlockFacts* facts) override { facts_ = facts; }

  void first_pass(std::span<const std::string> names, RecordSink& con, MergedFile&) override {
    plan_ = umatrix::first_pass(names, con, shape_);
    // Set after the assignment above, which replaces the whole plan and would wipe an earlier
    // value.
    plan_.facts = facts_;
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
    // The first factor is widened before multiplying, as 100000 bands by 100000 functions already
    // exceeds 32 bits. Clamping at 0 keeps two negative totals from giving a positive product.
    check_describable(std::int64_t{std::max(plan_.nbnd_tot, 0)} * std::max(plan_.nwann_tot, 0),
                      plan_.nkpt);
  }

  Sizes sizes() const override {
    return {file_bytes(std::span<const Block>(plan_.blocks)), sequential_memory(plan_),
            output_size(plan_.nkpt, plan_.nbnd_tot, plan_.nwann_tot)};
  }

  bool streamable() const override { return umatrix::streamable(plan_); }
  void stream(OutputFile& out, Progress& progress, Warnings& warn) override {
    umatrix::stream(plan_, out, progress, warn);
    // Reached only when the pass returns; one that throws leaves the flag alone, so partly
    // collected coordinates are not marked as kept.
    if (facts_ != nullptr) facts_->kpoints_kept = true;
  }
  void check_blocks(Progress& progress) override { umatrix::check_blocks(plan_, progress); }
  void read_blocks(RecordSink& con, Progress& progress, Warnings& warn) override {
    // read_dense finishes before dense_ is touched, so a throw leaves dense_ as it was.
    dense_.emplace(read_dense(plan_, con, progress, warn));
    if (facts_ != nullptr) facts_->kpoints_kept = true;
  }
  // dense_ holds a value only once read_blocks has returned, so that call must come first.
  void write_merged(RecordSink& out) override { write_dense(plan_, *dense_, out); }

  // Written in one go, after the blocks were streamed.
  void reading_lines(RecordSink& con, std::size_t count, bool next_name) const override {
    // The shared writer is given blocks alone; the lambda adds the plan, whose shape decides
    // whether columns are shown.
    write_reading_lines(con, std::span<const Block>(plan_.blocks), count, next_name,
                        at(Line::kReadingLine), at(Line::kRowsLine),
                        [&](const Block& block) { rows_line(con, plan_, block); });
  }
  void after_reading_lines(RecordSink& con) const override {
    // Same text as in after_first_pass, but reported under the places of the second printing.
    final_lines(con, plan_, Line::kFinalBandsAgain, Line::kFinalKpointsAgain);
  }

 private:
  Shape shape_;
  Plan plan_;
  std::optional<Dense> dense_;
  BlockFacts* facts_ = nullptr;
};

}  // namespace
}  // namespace umatrix

// The shape passed here is all that separates this merge from the U_dis one below.
std::unique_ptr<Merge> make_u_merge() {
  return std::make_unique<umatrix::UMerge>(umatrix::Shape::kSquare);
}

std::unique_ptr<Merge> make_u_dis_merge() {
  return std::make_unique<umatrix::UMerge>(umatrix::Shape::kRectangular);
}

}  // namespace wfmerge
