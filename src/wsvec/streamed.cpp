// The merged file written as the blocks are read, every block open at once:
// R vector after R vector, each block's entries taken in the order its file
// holds them, which is the order of the merged rows. Between the blocks
// stand zero entries (ndeg 1, the shift 0 0 0), which differ only in their
// indices: one row of them stands ready, patched once per R vector and per
// row. A block's shift records in the writer's own layout are copied as
// they stand. Memory is one read buffer per block and that row.
//
// Pass 1 runs it where the merged file may be written early, so that each
// block is read once; pass 2 where pass 1 could not. Either way it is only
// a shortcut for the statements' reading: it checks every entry as they
// do, and gives up on anything they would refuse, which they then report.
#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "files/input_file.h"
#include "passes/streamed_pass.h"
#include "text/fixed_format.h"
#include "wsvec/internal.h"

namespace wfmerge::wsvec {

namespace {

constexpr int kWidth = static_cast<int>(kField);

// The merged file's bytes as this pass makes them: copied into the file's
// buffer, or handed over without a copy from memory that stays unchanged
// until the next flush(). Where the file was opened before its size was
// known, its space is reserved ahead as it grows.
class Output {
 public:
  Output(OutputFile& out, bool reserve_ahead, std::uint64_t written)
      : out_(out), reserve_(reserve_ahead), written_(written) {}
  char* take(std::size_t n) {
    if (left_ < n) refill(n);
    char* p = at_;
    at_ += n;
    left_ -= n;
    return p;
  }
  void hand(const char* p, std::size_t n) {
    finish();
    reserve(written_ + n);
    out_.emit_constant(p, n, where());
    written_ += n;
  }
  void flush() {
    finish();
    out_.flush(where());
  }
  void finish() {
    if (begin_ == nullptr) return;
    const auto n = static_cast<std::size_t>(at_ - begin_);
    out_.appended(n, where());
    written_ += n;
    begin_ = at_ = nullptr;
    left_ = 0;
  }

 private:
  static constexpr Where where() { return at(Line::kWriteEntry); }
  // No room on the disk for the steps ahead: the statements' passes
  // reserve the whole file, and report it where that cannot be had.
  void reserve(std::uint64_t upto) {
    if (reserve_ && !out_.reserve_ahead(upto)) throw StreamAbandoned{};
  }
  void refill(std::size_t n) {
    finish();
    std::size_t room = 0;
    begin_ = at_ = out_.room(n, room, where());
    left_ = room;
    reserve(written_ + left_);
  }

  OutputFile& out_;
  bool reserve_;
  std::uint64_t written_;
  char* begin_ = nullptr;
  char* at_ = nullptr;
  std::size_t left_ = 0;
};

// The I5 texts of the indices 1 to `count`, kField bytes each.
std::vector<char> index_texts(std::int32_t count) {
  std::vector<char> texts(kField * static_cast<std::size_t>(count));
  for (std::int32_t i = 1; i <= count; ++i)
    format_integer(texts.data() + kField * static_cast<std::size_t>(i - 1), kWidth, i, false);
  return texts;
}

// The zero entries of the merged table at one R vector, for a run of rows:
// entry (M, N) for N = 1..nw_tot, each "R1 R2 R3 M N", "    1",
// "    0    0    0". They differ only in their R vector and indices: the
// table is patched when the R vector or the run of rows changes, and its
// entries handed to the file without a copy (the file is flushed before a
// patch, where it was handed any), short runs copied.
class ZeroTable {
 public:
  ZeroTable(std::int32_t columns, const char* texts)
      : columns_(columns),
        rows_(static_cast<std::int32_t>(std::clamp<std::int64_t>(
            static_cast<std::int64_t>(kBudget / (kZeroEntry * static_cast<std::size_t>(columns))),
            1, columns))),
        texts_(texts),
        bytes_(kZeroEntry * static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows_)) {
    char entry[kZeroEntry];
    std::memset(entry, ' ', sizeof entry);
    entry[kIndexWidth] = '\n';
    entry[kIndexWidth + kCountWidth] = '1';
    entry[kIndexWidth + 1 + kCountWidth] = '\n';
    for (std::size_t f = 0; f < 3; ++f) entry[kIndexWidth + 2 + kCountWidth + kField * f + 4] = '0';
    entry[kZeroEntry - 1] = '\n';
    for (std::size_t at = 0; at < bytes_.size(); at += kZeroEntry) {
      std::memcpy(bytes_.data() + at, entry, kZeroEntry);
      const std::size_t n = (at / kZeroEntry) % static_cast<std::size_t>(columns_);
      std::memcpy(bytes_.data() + at + 4 * kField, texts_ + kField * n, kField);
    }
  }

  // The entries of R vector `r_text` (a new one: every R vector is placed
  // once) and of the run of rows that holds `row`.
  void vector(Output& out, const char* r_text) {
    release(out);
    for (std::size_t at = 0; at < bytes_.size(); at += kZeroEntry)
      std::memcpy(bytes_.data() + at, r_text, 3 * kField);
  }
  // Columns `from` to `to` (from 1) of row `row`, into `out`.
  void emit(Output& out, std::int64_t row, std::int64_t from, std::int64_t to) {
    if (from > to) return;
    if (row < first_ || row >= first_ + rows_) place_rows(out, row);
    const char* p = bytes_.data() + kZeroEntry * (static_cast<std::size_t>(row - first_) *
                                                      static_cast<std::size_t>(columns_) +
                                                  static_cast<std::size_t>(from - 1));
    const std::size_t bytes = kZeroEntry * static_cast<std::size_t>(to - from + 1);
    if (bytes >= kHandedFrom) {
      out.hand(p, bytes);
      handed_ = true;
    } else {
      std::memcpy(out.take(bytes), p, bytes);
    }
  }

 private:
  // Some 2 MiB: at least one row, and as many as fit (a whole R vector of
  // 200 functions).
  static constexpr std::size_t kBudget = std::size_t{2} << 20;
  static constexpr std::size_t kHandedFrom = 4096;

  void release(Output& out) {
    if (handed_) out.flush();
    handed_ = false;
  }
  void place_rows(Output& out, std::int64_t row) {
    release(out);
    first_ = 1 + (row - 1) / rows_ * rows_;
    for (std::int32_t i = 0; i < rows_ && first_ + i <= columns_; ++i) {
      const char* m_text = texts_ + kField * static_cast<std::size_t>(first_ + i - 1);
      char* p = bytes_.data() +
                kZeroEntry * static_cast<std::size_t>(i) * static_cast<std::size_t>(columns_);
      for (std::int32_t n = 0; n < columns_; ++n, p += kZeroEntry)
        std::memcpy(p + 3 * kField, m_text, kField);
    }
  }

  std::int32_t columns_;
  std::int32_t rows_;
  const char* texts_;
  std::vector<char> bytes_;
  std::int64_t first_ = INT64_MIN / 2;  // the first row held (none yet)
  bool handed_ = false;                 // entries handed to the file since it last flushed
};

// What the writing found: each block's R vectors and shift records.
struct Counts {
  std::int32_t nrpts = 0;
  std::vector<std::int64_t> shifts;
};

// The next entry of `reader` into `out` (at `p`, its indices left to the
// caller): copied where it stands in the writer's columns, else made from
// the values its statements read. Returns its ndeg.
std::int32_t copy_entry(EntryReader& reader, Output& out, const Expected& x, const char* reference,
                        const char* m_text, const char* n_text, ShiftMemo& memo, char*& p) {
  FastEntry fast;
  if (reader.fast(reference, m_text, n_text, memo, fast)) {
    p = out.take(fast.size);
    std::memcpy(p, fast.bytes, fast.size);
    reader.take(fast);
    return fast.ndeg;
  }
  std::int32_t index[5];
  const char* index_text = nullptr;
  const std::int32_t ndeg = reader.entry(x, index, &index_text);
  p = out.take(entry_bytes(static_cast<std::uint64_t>(ndeg)));
  std::memcpy(p, reader.vector_columns(), 3 * kField);
  p[kIndexWidth] = '\n';
  format_integer(p + kIndexWidth + 1, kWidth, ndeg, false);
  p[kIndexWidth + 1 + kCountWidth] = '\n';
  char* s = p + kIndexWidth + kCountWidth + 2;
  std::int32_t t[3];
  for (std::int32_t k = 0; k < ndeg; ++k, s += kShiftWidth + 1) {
    if (const char* shift_text = reader.shift(t); shift_text != nullptr) {
      std::memcpy(s, shift_text, kShiftWidth);
    } else {
      for (int c = 0; c < 3; ++c)
        format_integer(s + kField * static_cast<std::size_t>(c), kWidth, t[c], false);
    }
    s[kShiftWidth] = '\n';
  }
  return ndeg;
}

// The groups of every block, written as they are read (the header is
// written before). `files[b]` reads block b from its first entry on.
template <class Files, class EndTurn>
Counts write_groups(const Plan& plan, Files& files, OutputFile& file, bool reserve_ahead,
                    EntryLines lines, EndTurn end_turn) {
  Counts counts;
  counts.shifts.assign(plan.blocks.size(), 0);
  if (plan.facts != nullptr) plan.facts->rvectors.clear();
  if (plan.reference < 0) {
    for (std::size_t b = 0; b < plan.blocks.size(); ++b)
      if (!only_blanks_left(files[b], at(lines.index))) throw StreamAbandoned{};
    return counts;
  }
  const std::vector<char> texts = index_texts(plan.nw_tot);
  const auto text = [&](std::int64_t i) { return texts.data() + kField * (i - 1); };
  Output out(file, reserve_ahead, plan.header.size() + 1);
  ZeroTable zeros(plan.nw_tot, texts.data());
  ShiftMemo memo;
  std::vector<EntryReader> readers;
  readers.reserve(plan.blocks.size());
  for (std::size_t b = 0; b < plan.blocks.size(); ++b)
    readers.emplace_back(files[b], plan.blocks[b].nw, lines);
  const auto ref = static_cast<std::size_t>(plan.reference);
  Expected x;
  x.plan = &plan;
  std::int32_t vector[3] = {0, 0, 0};
  const char* vector_text = nullptr;  // the group's R vector, as the reference block gives it
  while (readers[ref].next_group()) {
    ++counts.nrpts;
    for (std::size_t b = ref; b < plan.blocks.size(); ++b) {
      const Block& block = plan.blocks[b];
      if (block.nw == 0) continue;
      EntryReader& reader = readers[b];
      if (b != ref && !reader.next_group()) throw StreamAbandoned{};  // fewer R vectors
      x.reference = b == ref ? nullptr : vector;
      const std::int64_t iend = block.istart - 1 + block.nw;
      for (std::int64_t row = block.istart; row <= iend; ++row) {
        zeros.emit(out, row, 1, block.istart - 1);
        const char* m_text = text(row - block.istart + 1);
        for (std::int64_t column = block.istart; column <= iend; ++column) {
          const bool first = row == block.istart && column == block.istart;
          const char* n_text = text(column - block.istart + 1);
          char* p = nullptr;
          const std::int32_t ndeg = copy_entry(
              reader, out, x, first && b != ref ? vector_text : nullptr, m_text, n_text, memo, p);
          x.reference = nullptr;
          std::memcpy(p + 3 * kField, text(row), kField);
          std::memcpy(p + 4 * kField, text(column), kField);
          if (first && b == ref) {
            // The group's R vector, which every block's entries hold.
            std::copy(reader.vector(), reader.vector() + 3, vector);
            vector_text = reader.vector_columns();
            zeros.vector(out, vector_text);
            if (plan.facts != nullptr)
              plan.facts->rvectors.insert(plan.facts->rvectors.end(), vector, vector + 3);
          }
          counts.shifts[b] += ndeg;
        }
        zeros.emit(out, row, iend + 1, plan.nw_tot);
      }
      end_turn(b);
    }
  }
  for (std::size_t b = ref + 1; b < plan.blocks.size(); ++b)
    if (plan.blocks[b].nw > 0 && readers[b].next_group()) throw StreamAbandoned{};  // more
  // The zero entries handed over live no longer than this.
  out.flush();
  return counts;
}

}  // namespace

Plan first_pass_writing(std::span<const std::string> names, OutputFile& out,
                        const std::string& output, BlockFacts* facts) {
  Plan plan;
  plan.output = output;
  plan.facts = facts;
  plan.blocks.resize(names.size());
  for (std::size_t i = 0; i < names.size(); ++i)
    plan.blocks[i].name = block_file_name(names[i], static_cast<int>(i + 2), at(Line::kOpenBlock));
  InputFile::SharedReads share(names.size());
  const bool crowded = InputFile::crowded();
  std::vector<InputFile> files;
  files.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    Block& block = plan.blocks[i];
    files.emplace_back(block.name, at(Line::kOpenBlock));
    InputFile& in = files.back();
    block.identity = in.identity();
    read_header(in, plan, i);
    block.nw = count_first_group(in);
    block.groups_at = in.mark();
    if (block.nw >= 1 && plan.reference < 0) plan.reference = static_cast<std::int64_t>(i);
    place_block(plan, i);
    if (crowded) in.yield_buffer();
  }
  // A total that the merged file cannot hold is refused after pass 1.
  if (plan.nw_tot > kMostField) throw StreamAbandoned{};
  out.emit_record(plan.header, at(Line::kWriteHeader));
  const Counts counts = write_groups(plan, files, out, true, kFirstPassLines, [&](std::size_t b) {
    if (crowded) files[b].yield_buffer();
  });
  for (std::size_t b = 0; b < plan.blocks.size(); ++b) {
    Block& block = plan.blocks[b];
    block.nrpts = block.nw > 0 ? counts.nrpts : 0;
    block.shifts = counts.shifts[b];
  }
  plan.nrpts = counts.nrpts;
  for (InputFile& in : files) in.check_unchanged(at(Line::kEndOfBlock));
  return plan;
}

void stream(const Plan& plan, OutputFile& out) {
  OpenBlocks files(std::span<const Block>(plan.blocks), at(Line::kReopenBlock));
  files.read_all(
      [&] {
        for (std::size_t b = 0; b < plan.blocks.size(); ++b) {
          files[b].resume(plan.blocks[b].groups_at);
        }
        out.emit_record(plan.header, at(Line::kWriteHeader));
        const Counts counts = write_groups(plan, files, out, false, kSecondPassLines,
                                           [&](std::size_t b) { files.end_turn(b); });
        // The counts pass 1 found, or the files are not what it read.
        if (counts.nrpts != plan.nrpts) throw StreamAbandoned{};
        for (std::size_t b = 0; b < plan.blocks.size(); ++b)
          if (counts.shifts[b] != plan.blocks[b].shifts) throw StreamAbandoned{};
      },
      at(Line::kCloseBlock));
}

}  // namespace wfmerge::wsvec
