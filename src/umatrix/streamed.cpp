// Pass 2 streamed: all block files open at once and the merged file written
// k-point by k-point as they are read. Each column of a merged matrix is
// the zeros above a block, that block's column, and the zeros below it; the
// zeros come from one constant buffer without a copy, and a block's element
// records in the writer's own layout are copied as they stand. Nothing here
// grows with the matrix: memory is one read buffer per block.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "console/progress.h"
#include "console/warnings.h"
#include "files/input_file.h"
#include "files/output_file.h"
#include "passes/streamed_pass.h"
#include "records/edit_pattern.h"
#include "records/free_format.h"
#include "umatrix/element_record.h"
#include "umatrix/internal.h"

namespace wfmerge::umatrix {

namespace {

constexpr std::string_view kFirstZero = "   0.0000000000  +0.0000000000";  // a statement's first
constexpr std::string_view kZero = "  +0.0000000000  +0.0000000000";       // every other
constexpr std::size_t kZeroRecords = 4096;  // per constant buffer: about 127 kB

const std::string& zero_records() {
  static const std::string block = [] {
    std::string s;
    s.reserve(kZeroRecords * (kZero.size() + 1));
    for (std::size_t i = 0; i < kZeroRecords; ++i) (s += kZero) += '\n';
    return s;
  }();
  return block;
}

class StreamedMerge {
 public:
  StreamedMerge(const Plan& plan, OutputFile& out, Warnings& warn)
      : plan_(plan), warn_(warn), out_(&out) {}

  void run() {
    OpenBlocks files(std::span<const Block>(plan_.blocks), at(Line::kReopenBlock));
    std::optional<MeshCheck> mesh;
    files.read_all([&] { mesh.emplace(merge(files)); }, at(Line::kCloseBlock));
    mesh->report(warn_);
    warn_.flush();  // a strict run is refused here, before the commit
  }

 private:
  // Reads every block and writes the merged file; returns what the
  // k-points compared showed.
  MeshCheck merge(OpenBlocks& files) {
    const auto& blocks = plan_.blocks;
    State state = plan_.after_pass1;
    ahead_.assign(blocks.size(), -1);
    for (std::size_t b = 0; b < blocks.size(); ++b) {
      // The header, however long, was read in pass 1.
      reread_counts(files[b], state, blocks[b], true);
      read_ahead(files[b], b);
      files.end_turn(b);
    }
    write_heading(*out_, plan_);

    const std::int64_t rows = std::max(plan_.nbnd_tot, 0);
    const std::int64_t columns = std::max(plan_.nwann_tot, 0);
    std::vector<double> kpt(3 * blocks.size());
    MeshCheck mesh(plan_);
    WriteList coordinates;
    ReadList targets;
    for (std::int32_t k = 1; k <= plan_.nkpt; ++k) {
      // Each block's separator and k-point record; the last block that has
      // this k-point gives the coordinates written.
      const double* written = nullptr;
      for (std::size_t b = 0; b < blocks.size(); ++b) {
        if (k > blocks[b].nkpt || ahead_[b] >= 0) continue;
        read_free(files[b], {}, at(Line::kReadEmpty));
        targets.clear();
        read_edited(files[b], kpoint_pattern(), targets.reals(&kpt[3 * b], 3),
                    at(Line::kReadKpoint));
        written = &kpt[3 * b];
        files.end_turn(b);
      }
      // The last block has every k-point of the merged file.
      for (std::size_t b = 0; b < blocks.size(); ++b) {
        if (k > blocks[b].nkpt) continue;
        const double* mine = ahead_[b] < 0 ? &kpt[3 * b] : &meshes_[ahead_[b]][3 * (k - 1)];
        mesh.keep(b, mine);
        if (b + 1 < blocks.size()) mesh.compare(b, k, mine, written);
      }
      write_free(*out_, {}, at(Line::kWriteEmpty));
      coordinates.clear();
      if (written != nullptr) coordinates.reals(written, 3);
      write_edited(*out_, kpoint_pattern(), coordinates, at(Line::kWriteKpoint));

      // The merged matrix, column by column.
      first_ = true;
      std::int64_t zeros = 0;  // not yet written
      for (std::size_t b = 0; b < blocks.size(); ++b) {
        const Block& block = blocks[b];
        if (k > block.nkpt) {
          zeros += std::int64_t{block.nwann} * rows;
          continue;
        }
        if (block.nbnd == 0 || block.nwann == 0) {
          if (ahead_[b] < 0) {
            files[b].take_record(at(Line::kReadElements));  // an empty matrix takes one record
            files[b].end_statement();
          }
          zeros += std::int64_t{block.nwann} * rows;  // columns without rows of their own
        } else {
          const std::int64_t above = block.istart - 1;
          const std::int64_t below = rows - above - block.nbnd;
          for (std::int32_t c = 0; c < block.nwann; ++c) {
            write_zeros(zeros + above);
            copy_column(files[b], block.nbnd);
            zeros = below;
          }
        }
        files.end_turn(b);
      }
      write_zeros(zeros);
      if (rows * columns == 0)
        out_->emit_record({}, at(Line::kWriteElements));  // an empty matrix: one empty record
    }
    return mesh;
  }

  // A block without elements, but the last (whose coordinates the merged
  // file takes), read in full before the k-points: it gives the merged file
  // nothing but its coordinates, to compare with the last block's, and read
  // k-point by k-point among thousands of others it would cost a read at
  // every turn. Blocks with the same coordinates to the bit (as a rule, all
  // of them) share one copy; beyond kAheadBudget bytes of copies, a block is
  // read with the others after all.
  void read_ahead(InputFile& in, std::size_t b) {
    const Block& block = plan_.blocks[b];
    if (b + 1 == plan_.blocks.size() || (block.nbnd != 0 && block.nwann != 0) || block.nkpt < 1)
      return;
    const std::size_t bytes = 3 * sizeof(double) * static_cast<std::size_t>(block.nkpt);
    if (kept_ + bytes > kAheadBudget) return;
    const InputFile::Mark start = in.mark();
    mine_.resize(3 * static_cast<std::size_t>(block.nkpt));
    ReadList targets;
    for (std::int32_t k = 1; k <= block.nkpt; ++k) {
      read_free(in, {}, at(Line::kReadEmpty));
      targets.clear();
      read_edited(in, kpoint_pattern(), targets.reals(&mine_[3 * (k - 1)], 3),
                  at(Line::kReadKpoint));
      in.take_record(at(Line::kReadElements));  // an empty matrix takes one record
      in.end_statement();
    }
    if (!meshes_.empty() && same_bits(meshes_.back(), mine_)) {
      ahead_[b] = static_cast<std::int32_t>(meshes_.size() - 1);
    } else if (kept_ + bytes <= kAheadBudget) {
      meshes_.push_back(mine_);
      kept_ += bytes;
      ahead_[b] = static_cast<std::int32_t>(meshes_.size() - 1);
    } else {
      in.resume(start);  // read with the others
    }
  }

  static bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
  }

  // `count` complex zeros, the first in the statement's plain sign mode.
  void write_zeros(std::int64_t count) {
    if (count <= 0) return;
    if (first_) {
      out_->emit_record(kFirstZero, at(Line::kWriteElements));
      first_ = false;
      --count;
    }
    const std::string& block = zero_records();
    const std::size_t record = kZero.size() + 1;
    // Once the output has failed only the blocks are still read: zeros read
    // nothing, and a huge merge would take long to drop them.
    while (count > 0 && !out_->faulted()) {
      const auto now = static_cast<std::size_t>(
          std::min<std::int64_t>(count, static_cast<std::int64_t>(kZeroRecords)));
      out_->emit_constant(block.data(), now * record, at(Line::kWriteElements));
      count -= static_cast<std::int64_t>(now);
    }
  }

  // One column of a block: `count` element records, copied where they stand
  // in the writer's layout (many at a time where the read buffer holds
  // them), else read and written again.
  void copy_column(InputFile& in, std::int32_t count) {
    for (std::int32_t r = 0; r < count; ++r) {
      r += copy_run(in, count - r);
      if (r == count) break;
      const std::string_view rec = in.take_record(at(Line::kReadElements));
      const bool plus = !first_;
      first_ = false;
      if (element_in_writer_layout(rec, plus)) {
        out_->emit_record(rec.substr(0, kElementWidth), at(Line::kWriteElements));
      } else {
        // A short last record without its line feed: a file cut short,
        // which the sequential pass reports.
        if (rec.size() < kElementWidth && in.last_unterminated()) throw StreamAbandoned{};
        if (!rewrite_element(rec, plus, out_->emit_space(kElementWidth, at(Line::kWriteElements))))
          throw StreamAbandoned{};
      }
      in.end_statement();
    }
  }

  // As many of a column's next `most` element records as stand in the
  // read buffer as the writer makes them (30 characters in the plus mode
  // and a line feed), copied straight into the write buffer; how many. The
  // statement's first record, in its own sign mode, is left to the caller.
  std::int32_t copy_run(InputFile& in, std::int32_t most) {
    constexpr std::size_t kRecord = kElementWidth + 1;
    if (first_) return 0;
    std::size_t lead = 0;
    const std::string_view buffered = in.buffered(lead);
    std::size_t room = 0;
    char* out = out_->room(kRecord, room, at(Line::kWriteElements));
    const std::size_t fit =
        std::min({buffered.size() / kRecord, room / kRecord, static_cast<std::size_t>(most)});
    std::size_t count = 0;
    for (const char* rec = buffered.data(); count < fit; ++count, rec += kRecord)
      if (!plus_record_in_writer_layout(rec)) break;
    if (count == 0) return 0;
    std::memcpy(out, buffered.data(), count * kRecord);
    in.take_buffered(count * kRecord, static_cast<std::int64_t>(count));
    out_->appended(count * kRecord, at(Line::kWriteElements));
    return static_cast<std::int32_t>(count);
  }

  const Plan& plan_;
  Warnings& warn_;
  OutputFile* out_;
  bool first_ = true;  // the next element record is its statement's first
  // Block b's coordinates read ahead are meshes_[ahead_[b]]; -1 for a block
  // read k-point by k-point.
  std::vector<std::int32_t> ahead_;
  std::vector<std::vector<double>> meshes_;
  std::size_t kept_ = 0;      // the bytes of those copies
  std::vector<double> mine_;  // a block's coordinates as they are read ahead
  static constexpr std::size_t kAheadBudget = std::size_t{1} << 20;
};

}  // namespace

bool streamable(const Plan& plan) {
  // Blocks that pass 2 reads beyond the arrays: the sequential pass reports
  // where.
  if (!plan.fits) return false;
  // A block file too short for the records it claims (its counts record,
  // then per k-point a separator, the k-point and the elements, or one
  // record for none).
  for (const Block& block : plan.blocks) {
    const auto elements = static_cast<RecordCount>(std::max(block.nbnd, 0)) *
                          static_cast<RecordCount>(std::max(block.nwann, 0));
    const auto kpoints = static_cast<RecordCount>(std::max(block.nkpt, 0));
    if (!can_hold(static_cast<std::uint64_t>(block.identity.size), block.counts_at.offset,
                  1 + kpoints * (2 + std::max(elements, RecordCount{1}))))
      return false;
  }
  return true;
}

void stream(const Plan& plan, OutputFile& out, Progress&, Warnings& warn) {
  StreamedMerge(plan, out, warn).run();
}

}  // namespace wfmerge::umatrix
