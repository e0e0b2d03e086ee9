// Pass 2 streamed: all block files open at once and the merged file written
// R vector by R vector as they are read. Each column of a merged matrix is
// the zero records above a block, that block's column of records, and the
// zero records below it. The zero records differ only in their R vector and
// indices: they stand ready in a template of whole columns, patched once
// per R vector, and are handed to the file without a copy. A block's
// records in the writer's own layout are copied with their indices made
// the merged ones. Nothing here grows with the matrices: memory is one read
// buffer per block and the template, of at most a few megabytes.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "console/progress.h"
#include "files/input_file.h"
#include "files/output_file.h"
#include "hamiltonian/element_record.h"
#include "hamiltonian/internal.h"
#include "passes/streamed_pass.h"
#include "records/free_format.h"
#include "text/decimal.h"
#include "text/fixed_format.h"

namespace wfmerge::hamiltonian {

namespace {

constexpr std::size_t kRecord = kRecordWidth + 1;  // with its line feed
// The template's bytes: whole columns of the merged matrix, as many as fit
// (at least one; 204 columns of 204 records, a whole R vector of the
// usual merges).
constexpr std::size_t kTemplateBudget = std::size_t{2} << 20;

// The zero records of the merged matrices at one R vector, for a run of
// columns: record (m, n) for m = 1..rows and n = first..first+columns-1,
// column by column, each "R1 R2 R3 m n 0.000000 0.000000" as the writer
// makes it.
class ZeroRecords {
 public:
  explicit ZeroRecords(std::int32_t rows)
      : rows_(rows),
        columns_(static_cast<std::int32_t>(std::clamp<std::int64_t>(
            static_cast<std::int64_t>(kTemplateBudget / (kRecord * static_cast<std::size_t>(rows))),
            1, rows))),
        bytes_(kRecord * static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns_)) {
    char record[kRecord];
    std::memset(record, ' ', kIndexesWidth);
    format_fixed(record + kIndexesWidth, static_cast<int>(kValueWidth), kValueDecimals, 0.0, false);
    format_fixed(record + kIndexesWidth + kValueWidth, static_cast<int>(kValueWidth),
                 kValueDecimals, 0.0, false);
    record[kRecordWidth] = '\n';
    for (std::int32_t c = 0; c < columns_; ++c) {
      for (std::int32_t m = 1; m <= rows_; ++m) {
        char* p = slot(m, c);
        std::memcpy(p, record, kRecord);
        format_integer(p + 3 * kIndexWidth, static_cast<int>(kIndexWidth), m, false);
      }
    }
  }

  // Makes the records those of R vector `r` (where it is another than
  // theirs) and of the run of columns that holds column `n`. Where `out`
  // was handed records of the template since it last flushed, it is
  // flushed first: those may not change under it. `r_text`, where given,
  // is the I5 text of `r`, as a record in the writer's layout holds it.
  void place(RecordSink& out, const std::int32_t* r, std::int32_t n, Where where,
             const char* r_text = nullptr) {
    const bool new_vector = !placed_ || !std::equal(r, r + 3, r_);
    const std::int32_t first = 1 + (n - 1) / columns_ * columns_;
    if (!new_vector && first == first_) return;
    if (handed_) out.flush(where);
    handed_ = false;
    if (new_vector) {
      std::copy(r, r + 3, r_);
      char text[3 * kIndexWidth];
      if (r_text != nullptr) {
        std::memcpy(text, r_text, sizeof text);
      } else {
        for (int k = 0; k < 3; ++k)
          format_integer(text + k * kIndexWidth, static_cast<int>(kIndexWidth), r[k], false);
      }
      for (std::size_t at = 0; at < bytes_.size(); at += kRecord)
        std::memcpy(bytes_.data() + at, text, sizeof text);
    }
    if (first != first_) {
      first_ = first;
      for (std::int32_t c = 0; c < columns_; ++c) {
        char field[kIndexWidth];
        format_integer(field, static_cast<int>(kIndexWidth), first + c, false);
        for (std::int32_t m = 1; m <= rows_; ++m)
          std::memcpy(slot(m, c) + 4 * kIndexWidth, field, kIndexWidth);
      }
    }
    placed_ = true;
  }

  // Record (m, n), of a column that the template holds.
  const char* record(std::int32_t m, std::int32_t n) const {
    return bytes_.data() +
           kRecord * (static_cast<std::size_t>(m - 1) +
                      static_cast<std::size_t>(rows_) * static_cast<std::size_t>(n - first_));
  }
  // The I5 text of an index from 1 to rows.
  const char* index_text(std::int32_t i) const {
    return bytes_.data() + kRecord * (i - 1) + 3 * kIndexWidth;
  }
  // The I5 text of the R vector.
  const char* vector_text() const { return bytes_.data(); }

  // Records `from` to `to` of column n: a long run handed to `out` as it
  // stands, a short one copied, so that small matrices (a few WFs at many R
  // vectors) patch the template without a write each time.
  void emit(RecordSink& out, std::int32_t from, std::int32_t to, std::int32_t n, Where where) {
    if (from > to) return;
    const std::size_t bytes = kRecord * static_cast<std::size_t>(to - from + 1);
    if (bytes >= kHandedFrom) {
      out.emit_constant(record(from, n), bytes, where);
      handed_ = true;
      return;
    }
    std::size_t room = 0;
    char* p = out.room(bytes, room, where);
    std::memcpy(p, record(from, n), bytes);
    out.appended(bytes, where);
  }

 private:
  char* slot(std::int32_t m, std::int32_t c) {
    return bytes_.data() +
           kRecord * (static_cast<std::size_t>(m - 1) +
                      static_cast<std::size_t>(rows_) * static_cast<std::size_t>(c));
  }

  std::int32_t rows_;
  std::int32_t columns_;
  std::vector<char> bytes_;
  std::int32_t first_ = 0;  // the first column held
  std::int32_t r_[3] = {0, 0, 0};
  bool placed_ = false;
  bool handed_ = false;  // records handed to the sink since it last flushed
  // Runs of at least this many bytes are handed over without a copy.
  static constexpr std::size_t kHandedFrom = 4096;
};

// The variables of the element statement as one block's records leave
// them, read R vector by R vector.
struct BlockVariables {
  Element e;
  // The variables given a value so far: the others still hold what the
  // block before left, which is known only where all are.
  std::uint32_t known = 0;
  // The values of the record last copied, parsed only if a later statement
  // keeps them.
  bool values_unread = false;
  char unread[2 * kValueWidth] = {};
};

class StreamedMerge {
 public:
  StreamedMerge(const Plan& plan, OutputFile& out) : plan_(plan), out_(&out) {}

  void run() {
    OpenBlocks files(std::span<const Block>(plan_.blocks), at(Line::kReopenBlock));
    files.read_all([&] { merge(files); }, at(Line::kCloseBlock));
  }

 private:
  void merge(OpenBlocks& files) {
    for (std::size_t b = 0; b < plan_.blocks.size(); ++b) {
      files[b].resume(plan_.blocks[b].elements_at);
      files.end_turn(b);
    }
    write_heading(*out_, plan_);
    if (plan_.nw_tot < 1) return;

    // The first block with records starts from the variables as pass 1
    // left them.
    std::vector<BlockVariables> vars(plan_.blocks.size());
    vars[static_cast<std::size_t>(plan_.reference)].e = plan_.after_pass1.element;
    vars[static_cast<std::size_t>(plan_.reference)].known = kEveryVariable;
    if (plan_.facts != nullptr) plan_.facts->rvectors.clear();
    ZeroRecords zeros(plan_.nw_tot);
    zeros_ = &zeros;
    const std::int32_t rows = plan_.nw_tot;
    for (std::int32_t r = 1; r <= plan_.nrpts; ++r) {
      have_group_ = false;
      for (std::size_t b = 0; b < plan_.blocks.size(); ++b) {
        const Block& block = plan_.blocks[b];
        if (block.rows < 1) continue;
        const auto istart = static_cast<std::int32_t>(block.istart);
        const std::int32_t iend = istart - 1 + block.rows;
        for (std::int32_t n = 1; n <= block.rows; ++n) {
          const std::int32_t column = istart - 1 + n;
          if (have_group_) zeros.place(*out_, group_, column, at(Line::kWriteElement));
          zeros.emit(*out_, 1, istart - 1, column, at(Line::kWriteElement));
          for (std::int32_t m = 1; m <= block.rows;) {
            if (have_group_) m += copy_run(files[b], vars[b], m, n, block.rows, istart - 1);
            if (m <= block.rows) element(files[b], vars[b], m++, n, istart - 1);
          }
          zeros.emit(*out_, iend + 1, rows, column, at(Line::kWriteElement));
        }
        files.end_turn(b);
      }
      if (plan_.facts != nullptr)
        plan_.facts->rvectors.insert(plan_.facts->rvectors.end(), group_, group_ + 3);
    }
    // The template goes with this function: nothing may point into it.
    out_->flush(at(Line::kWriteElement));
    zeros_ = nullptr;
  }

  // One element record of a block, at (m, n) in it and `offset` rows and
  // columns into the merged matrix, read and written.
  void element(InputFile& in, BlockVariables& v, std::int32_t m, std::int32_t n,
               std::int32_t offset) {
    const std::string_view rec = in.take_record(at(Line::kReadElement));
    const std::int32_t row = offset + m, column = offset + n;
    char* out = nullptr;
    char indexes[kIndexesWidth];
    bool fast = false;
    if (have_group_) {
      expected_indexes(indexes, m, n);
      fast = element_in_writer_layout(rec, indexes);
    } else if (group_in_writer_layout(rec, m, n, indexes)) {
      // The group's first record gives its R vector: the text of three I5
      // fields, read as the statement reads them.
      fast = true;
      for (int k = 0; k < 3; ++k) {
        std::string_view field(rec.data() + k * kIndexWidth, kIndexWidth);
        while (field.front() == ' ') field.remove_prefix(1);
        (void)parse_integer(field, group_[k]);
      }
      have_group_ = true;
      zeros_->place(*out_, group_, column, at(Line::kWriteElement), rec.data());
    }
    if (fast) {
      copied(v, m, n, rec.data() + kIndexesWidth);
      out = out_->emit_space(kRecordWidth, at(Line::kWriteElement));
      std::memcpy(out + kIndexesWidth, rec.data() + kIndexesWidth, 2 * kValueWidth);
    } else {
      read_values(v);
      v.known |= read_element(in, rec, v.e);
      // A variable that still holds what the block before left.
      if (v.known != kEveryVariable) throw StreamAbandoned{};
      Expected x;
      x.m = m;
      x.n = n;
      x.group = have_group_ ? group_ : nullptr;
      check_element(in, v.e, x);  // a fault: the sequential pass reports it
      if (!have_group_) {
        std::copy(v.e.r, v.e.r + 3, group_);
        have_group_ = true;
        zeros_->place(*out_, group_, column, at(Line::kWriteElement));
      }
      out = out_->emit_space(kRecordWidth, at(Line::kWriteElement));
      format_fixed(out + kIndexesWidth, static_cast<int>(kValueWidth), kValueDecimals, v.e.re,
                   false);
      format_fixed(out + kIndexesWidth + kValueWidth, static_cast<int>(kValueWidth), kValueDecimals,
                   v.e.im, false);
    }
    // R vector and indices as the zero record in the same place has them.
    std::memcpy(out, zeros_->record(row, column), kIndexesWidth);
    in.end_statement();
  }

  // Records m, m + 1, ... to at most `last` of column n of a block, as many
  // as stand in the read buffer in the writer's layout, copied straight into
  // the write buffer with their indices made the merged ones; how many. The
  // block's variables are left as the statements would leave them.
  std::int32_t copy_run(InputFile& in, BlockVariables& v, std::int32_t m, std::int32_t n,
                        std::int32_t last, std::int32_t offset) {
    std::size_t lead = 0;
    const std::string_view buffered = in.buffered(lead);
    std::size_t room = 0;
    char* out = out_->room(kRecord, room, at(Line::kWriteElement));
    const auto most = static_cast<std::size_t>(last - m + 1);
    const std::size_t fit = std::min({buffered.size() / kRecord, room / kRecord, most});
    char indexes[kIndexesWidth];
    expected_indexes(indexes, m, n);
    std::size_t count = 0;
    for (const char* rec = buffered.data(); count < fit; ++count, rec += kRecord) {
      const auto row = m + static_cast<std::int32_t>(count);
      std::memcpy(indexes + 3 * kIndexWidth, zeros_->index_text(row), kIndexWidth);
      if (rec[kRecordWidth] != '\n' || !element_in_writer_layout({rec, kRecordWidth}, indexes))
        break;
      char* o = out + count * kRecord;
      std::memcpy(o, zeros_->record(offset + row, offset + n), kIndexesWidth);
      std::memcpy(o + kIndexesWidth, rec + kIndexesWidth, kRecord - kIndexesWidth);
    }
    if (count == 0) return 0;
    const auto final_row = m + static_cast<std::int32_t>(count) - 1;
    copied(v, final_row, n, buffered.data() + (count - 1) * kRecord + kIndexesWidth);
    in.take_buffered(count * kRecord, static_cast<std::int64_t>(count));
    out_->appended(count * kRecord, at(Line::kWriteElement));
    return static_cast<std::int32_t>(count);
  }

  // Whether `rec`, the first record of a group, stands in the writer's
  // layout with any R vector (in I5's own text) and the indices (m, n):
  // `indexes` then holds its index columns.
  bool group_in_writer_layout(std::string_view rec, std::int32_t m, std::int32_t n,
                              char* indexes) const {
    if (rec.size() != kRecordWidth) return false;
    for (int k = 0; k < 3; ++k)
      if (!index_in_writer_layout(rec.data() + k * kIndexWidth)) return false;
    std::memcpy(indexes, rec.data(), 3 * kIndexWidth);
    std::memcpy(indexes + 3 * kIndexWidth, zeros_->index_text(m), kIndexWidth);
    std::memcpy(indexes + 4 * kIndexWidth, zeros_->index_text(n), kIndexWidth);
    return element_in_writer_layout(rec, indexes);
  }

  // The index columns that record (m, n) of the group holds in the
  // writer's layout within its block: the R vector, m and n, as I5 writes
  // them.
  void expected_indexes(char* indexes, std::int32_t m, std::int32_t n) const {
    std::memcpy(indexes, zeros_->vector_text(), 3 * kIndexWidth);
    std::memcpy(indexes + 3 * kIndexWidth, zeros_->index_text(m), kIndexWidth);
    std::memcpy(indexes + 4 * kIndexWidth, zeros_->index_text(n), kIndexWidth);
  }

  // The block's variables as the statement leaves them after record (m, n)
  // of the group, copied in the writer's layout with its two value fields
  // at `values`: the group's R vector, m and n, and the values, which are
  // parsed only if a later statement keeps them.
  void copied(BlockVariables& v, std::int32_t m, std::int32_t n, const char* values) const {
    std::copy(group_, group_ + 3, v.e.r);
    v.e.m = m;
    v.e.n = n;
    std::memcpy(v.unread, values, sizeof v.unread);
    v.values_unread = true;
    v.known = kEveryVariable;
  }

  // The values of the record last copied, as the statement would have left
  // them in the block's variables.
  static void read_values(BlockVariables& v) {
    if (!v.values_unread) return;
    v.values_unread = false;
    if (!parse_field({v.unread, kValueWidth}, 0, v.e.re) ||
        !parse_field({v.unread + kValueWidth, kValueWidth}, 0, v.e.im))
      throw StreamAbandoned{};  // not so: a field in the writer's layout reads
  }

  const Plan& plan_;
  OutputFile* out_;
  ZeroRecords* zeros_ = nullptr;
  bool have_group_ = false;  // the R vector of this group is known
  std::int32_t group_[3] = {0, 0, 0};
};

}  // namespace

bool streamable(const Plan& plan) {
  // A block read in pass 2 with another WF count than pass 1 counted is
  // the statements' to place, or to report outside the merged matrices.
  if (!plan.fits) return false;
  // A block file too short for the records it claims: nothing is written
  // for it (least of all degeneracies by the million), it is checked.
  for (const Block& block : plan.blocks) {
    const auto rows = static_cast<RecordCount>(std::max(block.rows, 0));
    if (!can_hold(static_cast<std::uint64_t>(block.identity.size), block.elements_at.offset,
                  rows * rows * static_cast<RecordCount>(plan.nrpts)))
      return false;
  }
  return true;
}

void stream(const Plan& plan, OutputFile& out) {
  StreamedMerge(plan, out).run();
}

}  // namespace wfmerge::hamiltonian
