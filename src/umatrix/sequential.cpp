// Pass 2 as the program's statements give it: the blocks read one after the
// other into the dense array of all merged matrices, then the merged file
// written from it. This is the reference for the streamed pass, and the
// path that reports every failure in the statements' own order.
#include <algorithm>
#include <complex>
#include <cstring>
#include <memory>

#include "base/allocate.h"
#include "console/progress.h"
#include "console/warnings.h"
#include "files/input_file.h"
#include "files/output_file.h"
#include "files/record_sink.h"
#include "passes/streamed_pass.h"
#include "records/edit_pattern.h"
#include "records/free_format.h"
#include "umatrix/internal.h"

namespace wfmerge::umatrix {

namespace {

using Complex = std::complex<double>;
using Kpoint = double[3];

// Appends `count` complex zeros as one run (nothing for none).
void add_zeros(WriteList& list, std::int64_t count) {
  if (count > 0) list.repeat(0.0, 2 * count);
}

// The merged matrix at one k-point (`rows` rows), column by column: each
// block's own matrix from umat, zeros elsewhere, which are never read from
// umat.
void list_matrix(WriteList& list, const double* umat_k, std::int64_t rows,
                 const std::vector<Block>& blocks, std::int32_t k) {
  list.clear();
  std::int64_t pending = 0;  // zeros not yet added
  for (const Block& b : blocks) {
    if (b.nwann == 0) continue;
    if (k > b.nkpt || b.nbnd == 0) {
      pending += static_cast<std::int64_t>(b.nwann) * rows;
      continue;
    }
    const std::int64_t above = b.istart - 1;
    const std::int64_t below = rows - above - b.nbnd;
    for (std::int64_t c = b.jstart - 1; c < b.jstart - 1 + b.nwann; ++c) {
      add_zeros(list, pending + above);
      list.strided(umat_k + 2 * (above + c * rows), 2 * static_cast<std::int64_t>(b.nbnd), 1, 0);
      pending = below;
    }
  }
  add_zeros(list, pending);
}

// Whether two lists of coordinates hold the same bits: a negative zero and a
// NaN are told apart as the warnings show them.
bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// A block that pass 2 reads with more k-points or bands than pass 1 sized
// the merged arrays for: its data would land outside them.
[[noreturn]] void beyond_arrays(const InputFile& in, Line line, const std::string& what,
                                std::int32_t size, const char* unit) {
  in.fail(at(line), in.records(),
          what + " of this block would lie outside the merged matrices, sized for " +
              std::to_string(size) + " " + unit +
              " in pass 1: in pass 2 a counts record that leaves a count unset (a null value or "
              "a slash) keeps the count read before it, which is then another than in pass 1");
}

// What the reading keeps: every block's k-points and matrices in their
// places in `umat` and `kpt`, and each block's coordinates but the last
// block's, to compare with the last block's once it has been read. Blocks
// whose k-points are the same to the bit (as a rule, all of them) share one
// copy: the memory does not grow with the number of blocks.
class Arrays {
 public:
  Arrays(const Plan& plan, double* umat, double* kpt)
      : plan_(plan), umat_(umat), kpt_(kpt), coordinates_(plan.blocks.size()) {}

  double* kpoint(std::int32_t k) { return kpt_ + 3 * (k - 1); }
  void kpoint_read(std::size_t b, std::int32_t k) {
    if (b + 1 < plan_.blocks.size()) mine_.insert(mine_.end(), kpoint(k), kpoint(k) + 3);
  }
  // The elements of block b at k-point k: its nbnd rows by nwann columns
  // from `corner` of the k-point's matrix, whose columns have `rows` rows.
  void elements(ReadList& targets, const Block& block, std::int64_t corner, std::int32_t k) {
    const std::int64_t rows = std::max(plan_.nbnd_tot, 0);
    const std::int64_t per_kpoint = rows * std::max(plan_.nwann_tot, 0);
    targets.strided(umat_ + 2 * (corner + (k - 1) * per_kpoint), 2 * std::int64_t{block.nbnd},
                    block.nwann, 2 * rows);
  }
  void block_read(std::size_t b) {
    if (b + 1 >= plan_.blocks.size()) return;
    const auto& before = b > 0 ? coordinates_[b - 1] : nullptr;
    coordinates_[b] = before != nullptr && same_bits(*before, mine_)
                          ? before
                          : std::make_shared<const std::vector<double>>(mine_);
    mine_.clear();
  }
  // The k-point meshes compared, and their warnings given.
  void finish(Warnings& warn) {
    MeshCheck mesh(plan_);
    for (std::size_t b = 0; b < coordinates_.size(); ++b) {
      if (coordinates_[b] == nullptr) {  // the last block, whose k-points the arrays hold
        for (std::int32_t k = 0; b + 1 == coordinates_.size() && k < plan_.blocks[b].nkpt; ++k)
          mesh.keep(b, kpt_ + 3 * k);
        continue;
      }
      const std::vector<double>& theirs = *coordinates_[b];
      for (std::size_t k = 0; 3 * k < theirs.size(); ++k) {
        mesh.keep(b, &theirs[3 * k]);
        mesh.compare(b, static_cast<std::int32_t>(k + 1), &theirs[3 * k], kpt_ + 3 * k);
      }
    }
    mesh.report(warn);
    warn.flush();  // a strict run is refused here, before anything is written
  }

 private:
  const Plan& plan_;
  double* umat_;
  double* kpt_;
  std::vector<std::shared_ptr<const std::vector<double>>> coordinates_;
  std::vector<double> mine_;
};

// A reading that keeps nothing: every value read into the same scratch,
// whatever count a block claims.
class Nothing {
 public:
  double* kpoint(std::int32_t) { return scratch_; }
  void kpoint_read(std::size_t, std::int32_t) {}
  void elements(ReadList& targets, const Block& block, std::int64_t, std::int32_t) {
    targets.strided(scratch_, 2, std::int64_t{block.nbnd} * block.nwann, 0);
  }
  void block_read(std::size_t) {}

 private:
  double scratch_[3] = {0, 0, 0};
};

// The reading: every block's k-points and matrices, each by the counts that
// its own reading gives it in this pass, with its console lines as it goes.
// A fault of mode U in a block whose counts record holds two band counts
// that differ, as a U_dis block's does (k-points, WFs, bands): most likely
// a disentanglement block given to mode U, which the report says.
void hint_other_face(const Plan& plan, const Block& block, FatalError& e) {
  const CountsRecord& c = block.counts;
  if (plan.shape != Shape::kSquare || (c.given & 6) != 6 || c.value[1] == c.value[2] ||
      dynamic_cast<const FileChanged*>(&e) != nullptr)
    return;
  e.add_note("its counts record holds two band counts that differ (" + std::to_string(c.value[1]) +
             " and " + std::to_string(c.value[2]) +
             "), as a U_dis block's does (k-points, WFs, bands): for disentanglement matrices, "
             "use wfmerge U_dis");
}

template <class Keep>
void read_blocks(const Plan& plan, PassLines& lines, Progress& progress, Keep& keep) {
  const std::int32_t nbnd_tot = plan.nbnd_tot;
  const std::int32_t nkpt = plan.nkpt;
  const std::int64_t rows = std::max(nbnd_tot, 0);
  State state = plan.after_pass1;
  ReadList targets;
  std::uint64_t read_before = 0;  // bytes of the blocks before this one
  for (std::size_t b = 0; b < plan.blocks.size(); ++b) {
    const Block& block = plan.blocks[b];
    try {
      InputFile in(block.name, at(Line::kReopenBlock), &block.identity);
      lines.reading(block.name, at(Line::kReadingLine));
      reread_counts(in, state, block);
      check_rows(in, block);
      const std::int32_t istart = first_row(block);
      const std::int32_t iend = last_row(block);
      const std::int32_t jstart = first_column(block);
      const std::int32_t jend = last_column(block);
      if (lines.console() != nullptr) rows_line(*lines.console(), plan, block);
      lines.placed();
      const bool elements = block.nbnd > 0 && block.nwann > 0;
      const std::int64_t corner = (istart - 1) + std::int64_t{jstart - 1} * rows;
      for (std::int32_t k = 1; k <= block.nkpt; ++k) {
        read_free(in, {}, at(Line::kReadEmpty));
        if (k > nkpt)
          beyond_arrays(in, Line::kReadKpoint, "k-point " + std::to_string(k), nkpt, "k-points");
        targets.clear();
        read_edited(in, kpoint_pattern(), targets.reals(keep.kpoint(k), 3), at(Line::kReadKpoint));
        keep.kpoint_read(b, k);
        if (elements && iend > nbnd_tot)
          beyond_arrays(in, Line::kReadElements,
                        "rows " + std::to_string(istart) + " to " + std::to_string(iend), nbnd_tot,
                        "bands");
        if (elements && jend > plan.nwann_tot)
          beyond_arrays(in, Line::kReadElements,
                        "columns " + std::to_string(jstart) + " to " + std::to_string(jend),
                        plan.nwann_tot, "WFs");
        targets.clear();
        if (elements) keep.elements(targets, block, corner, k);
        read_edited(in, element_pattern(), targets, at(Line::kReadElements));
        progress.reached(read_before + in.bytes_read());
      }
      in.check_unchanged(at(Line::kCloseBlock));  // still the file that pass 1 counted
    } catch (FatalError& e) {
      hint_other_face(plan, block, e);
      throw;
    }
    read_before += static_cast<std::uint64_t>(block.identity.size);
    keep.block_read(b);
  }  // each closed: kCloseBlock
}

}  // namespace

Dense read_dense(const Plan& plan, RecordSink& con, Progress& progress, Warnings& warn) {
  const std::uint64_t umat_bytes =
      plan.nbnd_tot >= 1 && plan.nwann_tot >= 1 && plan.nkpt >= 1
          ? sizeof(Complex) *
                static_cast<std::uint64_t>(std::int64_t{plan.nbnd_tot} * plan.nwann_tot * plan.nkpt)
          : 0;
  Dense dense;
  // Zero-filled by the system page by page as it is touched: the clearing.
  dense.umat = allocate_array<double>(umat_bytes, at(Line::kAllocateMatrices));
  const std::int32_t kpoints = std::max(plan.nkpt, 0);
  dense.kpt = allocate_array<double>(sizeof(Kpoint) * static_cast<std::uint64_t>(kpoints),
                                     at(Line::kAllocateKpoints));
  Arrays keep(plan, dense.umat.get(), dense.kpt.get());
  PassLines lines(&con);
  read_blocks(plan, lines, progress, keep);
  keep.finish(warn);
  return dense;
}

// The merged file from the merged arrays: its heading, then at every
// k-point an empty record, the k-point and the merged matrix.
void write_dense(const Plan& plan, const Dense& dense, RecordSink& out) {
  const std::int32_t nkpt = plan.nkpt;
  const std::int64_t rows = std::max(plan.nbnd_tot, 0);
  const std::int64_t per_kpoint = rows * std::max(plan.nwann_tot, 0);
  const double* umat = dense.umat.get();
  const double* kpt = dense.kpt.get();
  write_heading(out, plan);
  WriteList values;
  for (std::int32_t k = 1; k <= nkpt; ++k) {
    write_free(out, {}, at(Line::kWriteEmpty));
    values.clear();
    write_edited(out, kpoint_pattern(), values.reals(kpt + 3 * (k - 1), 3), at(Line::kWriteKpoint));
    list_matrix(values, umat + 2 * (k - 1) * per_kpoint, rows, plan.blocks, k);
    write_edited(out, element_pattern(), values, at(Line::kWriteElements));
  }
}

void check_blocks(const Plan& plan, Progress& progress) {
  PassLines lines(nullptr);
  Nothing keep;
  try {
    read_blocks(plan, lines, progress, keep);
  } catch (const FatalError& e) {
    lines.fault(e);
  }
}

}  // namespace wfmerge::umatrix
