// Warnings of the unitary-matrix merge: merges that run but whose blocks do
// not look as if they belong together.
#include "console/warnings.h"

#include <cmath>
#include <cstdio>

#include "base/fatal.h"
#include "passes/block_names.h"
#include "umatrix/internal.h"

namespace wfmerge::umatrix {

namespace {

// Coordinates are compared as the decimals the files hold them in: ten
// decimals, as integers of 1e-10, and differ beyond 1e-6 whatever their
// magnitude.
constexpr std::int64_t kTolerance = 10000;

// A coordinate in units of 1e-10: exact for a value read from ten decimals
// (at most 14 digits, so the product is within a sixteenth of its integer).
// False for one beyond them, or not a number.
bool decimal_units(double x, std::int64_t& units) {
  if (!(std::fabs(x) < 1e5)) return false;
  units = std::llround(x * 1e10);
  return true;
}

std::string triple(const double* x) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "(%.10f, %.10f, %.10f)", x[0], x[1], x[2]);
  return buf;
}

}  // namespace

void warn_after_first_pass(const Plan& plan, Warnings& warn, const std::string& output) {
  check_block_names(std::span<const Block>(plan.blocks), output.c_str(), warn);
  if (plan.blocks.empty()) return;
  const Block& last = plan.blocks.back();
  for (std::size_t b = 0; b + 1 < plan.blocks.size(); ++b) {
    const Block& block = plan.blocks[b];
    if (block.nbnd <= 0 || std::max(block.nkpt, 0) >= std::max(last.nkpt, 0)) continue;
    const std::int32_t from = std::max(block.nkpt, 0) + 1;
    // "k-point 5" or "k-points 3 to 5", appended piece by piece: g++ 12 at
    // -O3 takes a literal put before a temporary string for an overlapping
    // copy.
    std::string kpoints = from == last.nkpt ? " " : "s ";
    kpoints.append(std::to_string(from));
    if (from != last.nkpt) kpoints.append(" to ").append(std::to_string(last.nkpt));
    warn.add(static_cast<std::int64_t>(b + 1),
             {"fewer-kpoints", "with fewer k-points than the last block"},
             block_label(b + 1, block.name) + " has " + counted(block.nkpt, "k-point") +
                 ", fewer than the " + std::to_string(last.nkpt) + " of the last block (" +
                 quoted(last.name) + "): its bands are zero in the merged matrices at k-point" +
                 kpoints);
  }
}

MeshCheck::MeshCheck(const Plan& plan) : plan_(plan), found_(plan.blocks.size(), -1) {
  if (plan.facts == nullptr) return;
  plan.facts->kpoints.assign(plan.blocks.size(), {});
  for (std::size_t b = 0; b < plan.blocks.size(); ++b)
    plan.facts->kpoints[b].reserve(3 * static_cast<std::size_t>(std::max(plan.blocks[b].nkpt, 0)));
}

void MeshCheck::compare(std::size_t b, std::int32_t k, const double* mine, const double* last) {
  // A NaN differs from everything, itself included.
  bool same = true;
  for (int c = 0; c < 3 && same; ++c) {
    std::int64_t ours = 0, theirs = 0;
    same = decimal_units(mine[c], ours) && decimal_units(last[c], theirs) &&
           (ours > theirs ? ours - theirs : theirs - ours) <= kTolerance;
  }
  if (same) return;
  if (found_[b] < 0) {
    found_[b] = static_cast<std::int32_t>(diffs_.size());
    diffs_.emplace_back();
  }
  Diff& d = diffs_[static_cast<std::size_t>(found_[b])];
  if (d.count++ == 0) {
    d.first = k;
    for (int c = 0; c < 3; ++c) {
      d.mine[c] = mine[c];
      d.last[c] = last[c];
    }
  }
}

void MeshCheck::report(Warnings& warn) const {
  for (std::size_t b = 0; b < found_.size(); ++b) {
    if (found_[b] < 0) continue;
    const Diff& d = diffs_[static_cast<std::size_t>(found_[b])];
    const Block& block = plan_.blocks[b];
    warn.add(static_cast<std::int64_t>(b + 1),
             {"kpoint-mesh-differs", "whose k-points differ from the last block's"},
             block_label(b + 1, block.name) + " differs from the last block (" +
                 quoted(plan_.blocks.back().name) + ") at " + std::to_string(d.count) + " of its " +
                 counted(block.nkpt, "k-point") + ", first at k-point " + std::to_string(d.first) +
                 ": " + triple(d.mine) + " against " + triple(d.last) +
                 "; the merged file takes the last block's k-points, so the blocks may come from "
                 "different k-point meshes");
  }
}

}  // namespace wfmerge::umatrix
