// Pass 2 as the program's statements give it: the blocks read one after the
// other into the dense array of all merged matrices, then the merged file
// written from it. This is the reference for the streamed pass, and the
// path that reports every failure in the statements' own order. The same
// reading, keeping nothing, checks the blocks for a fault in that order
// without the dense array.
#include <algorithm>

#include "base/allocate.h"
#include "console/progress.h"
#include "files/input_file.h"
#include "files/output_file.h"
#include "hamiltonian/internal.h"
#include "passes/streamed_pass.h"
#include "records/edit_pattern.h"
#include "records/free_format.h"

namespace wfmerge::hamiltonian {

namespace {

// What the reading keeps: the dense arrays.
struct Arrays {
  Dense& dense;
  // The reference block's R vector number r, once its group is read.
  const std::int32_t* reference(std::int32_t r) { return dense.rvec.get() + 3 * (r - 1); }
  void vector(std::int32_t r, const std::int32_t* v) {
    std::copy(v, v + 3, dense.rvec.get() + 3 * (r - 1));
  }
  void element(std::int64_t m, std::int64_t n, std::int32_t r, const Element& e) {
    double* slot = dense.at(m, n, r);
    slot[0] = e.re;
    slot[1] = e.im;
  }
};

// A reading that keeps nothing. The reference block's R vectors, which
// every later block's are compared with, are read again from its file
// beside each later block: their count is the file's claim.
class Nothing {
 public:
  explicit Nothing(const Plan& plan) : plan_(plan) {}

  const std::int32_t* reference(std::int32_t r) {
    if (!reader_ || r < current_) start();
    if (r == current_) return vector_;
    const Block& ref = plan_.blocks[static_cast<std::size_t>(plan_.reference)];
    const std::int64_t group = std::int64_t{ref.rows} * ref.rows;
    // The rest of the group read last, the groups between, then the first
    // record of group r: the statements of the reference block's reading,
    // which met no fault.
    std::int64_t skip = group * (r - current_ - 1) + (current_ >= 1 ? group - 1 : 0);
    for (; skip > 0; --skip) read_element(*reader_, e_);
    read_element(*reader_, e_);
    std::copy(e_.r, e_.r + 3, vector_);
    current_ = r;
    return vector_;
  }
  void vector(std::int32_t, const std::int32_t*) {}
  void element(std::int64_t, std::int64_t, std::int32_t, const Element&) {}

 private:
  // The reference block from its first element record, with the variables
  // as its reading found them: the blocks before it read no element.
  void start() {
    const Block& ref = plan_.blocks[static_cast<std::size_t>(plan_.reference)];
    reader_.reset();
    reader_ = std::make_unique<InputFile>(ref.name, at(Line::kReopenBlock), &ref.identity);
    reader_->resume(ref.elements_at);
    e_ = plan_.after_pass1.element;
    current_ = 0;
  }

  const Plan& plan_;
  std::unique_ptr<InputFile> reader_;
  Element e_;
  std::int32_t current_ = 0;  // the group whose first record was read last
  std::int32_t vector_[3] = {0, 0, 0};
};

// One block's element records, R vector by R vector, into their places,
// each checked where it stands; the reference block's R vectors kept. `e`
// holds the statement's variables, from block to block.
template <class Keep>
void read_elements(const Plan& plan, const Block& block, InputFile& in, Element& e, Keep& keep,
                   Progress& progress, std::uint64_t read_before) {
  const bool reference = &block == &plan.blocks[static_cast<std::size_t>(plan.reference)];
  for (std::int32_t r = 1; r <= plan.nrpts; ++r) {
    std::int32_t group[3] = {0, 0, 0};
    Expected x;
    x.rpoint = r;
    x.plan = &plan;
    for (x.n = 1; x.n <= block.rows; ++x.n) {
      for (x.m = 1; x.m <= block.rows; ++x.m) {
        read_element(in, e);
        x.reference = reference || x.group != nullptr ? nullptr : keep.reference(r);
        check_element(in, e, x);
        if (!plan.fits) check_inside(in, plan, block, x.m, x.n);
        if (x.group == nullptr) {
          std::copy(e.r, e.r + 3, group);
          x.group = group;
          if (reference) keep.vector(r, e.r);
        }
        keep.element(block.istart - 1 + x.m, block.istart - 1 + x.n, r, e);
      }
    }
    progress.reached(read_before + in.bytes_read());
  }
}

// The reading: every block in turn, its console lines as it goes.
template <class Keep>
void read_blocks(const Plan& plan, PassLines& lines, Progress& progress, Keep& keep) {
  Element e = plan.after_pass1.element;
  std::uint64_t read_before = 0;  // bytes of the blocks before this one
  for (const Block& block : plan.blocks) {
    InputFile in(block.name, at(Line::kReopenBlock), &block.identity);
    lines.reading(block.name, at(Line::kReadingLine));
    // The header, the counts and the degeneracies read as pass 1 read them.
    in.resume(block.elements_at);
    if (lines.console() != nullptr) rows_line(*lines.console(), block);
    lines.placed();
    if (block.rows >= 1) {
      try {
        read_elements(plan, block, in, e, keep, progress, read_before);
      } catch (const FileChanged&) {
        throw;
      } catch (const FatalError&) {
        // A fault in a file that changed since pass 1 is the change's.
        in.check_unchanged(at(Line::kCloseBlock));
        throw;
      }
    }
    in.check_unchanged(at(Line::kCloseBlock));  // still the file that pass 1 counted
    read_before += static_cast<std::uint64_t>(block.identity.size);
  }  // each closed: kCloseBlock
}

}  // namespace

Dense read_dense(const Plan& plan, RecordSink& con, Progress& progress) {
  Dense dense;
  dense.rows = std::max(plan.nw_tot, 0);
  const auto rpoints = static_cast<std::uint64_t>(std::max(plan.nrpts, 0));
  const std::uint64_t ham_bytes = 16 * static_cast<std::uint64_t>(dense.rows) *
                                  static_cast<std::uint64_t>(dense.rows) * rpoints;
  // Zero-filled by the system page by page as it is touched: the zeros
  // between the blocks.
  dense.ham = allocate_array<double>(ham_bytes, at(Line::kAllocateHamiltonian));
  dense.rvec = allocate_array<std::int32_t>(12 * rpoints, at(Line::kAllocateVectors));
  Arrays keep{dense};
  PassLines lines(&con);
  read_blocks(plan, lines, progress, keep);
  return dense;
}

// The merged file from the merged arrays.
void write_dense(const Plan& plan, const Dense& dense, RecordSink& out) {
  write_heading(out, plan);
  WriteList values;
  for (std::int32_t r = 1; r <= plan.nrpts && plan.nw_tot >= 1; ++r) {
    const std::int32_t* rv = dense.rvec.get() + 3 * (r - 1);
    for (std::int32_t n = 1; n <= plan.nw_tot; ++n) {
      for (std::int32_t m = 1; m <= plan.nw_tot; ++m) {
        const double* h = dense.at(m, n, r);
        values.clear();
        values.integer(rv[0]).integer(rv[1]).integer(rv[2]).integer(m).integer(n);
        values.real(h[0]).real(h[1]);
        write_edited(out, element_pattern(), values, at(Line::kWriteElement));
      }
    }
  }
}

void check_blocks(const Plan& plan, Progress& progress) {
  PassLines lines(nullptr);
  Nothing keep(plan);
  try {
    read_blocks(plan, lines, progress, keep);
  } catch (const FatalError& e) {
    lines.fault(e);
  }
}

}  // namespace wfmerge::hamiltonian
