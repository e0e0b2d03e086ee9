// Pass 2's centre records written while pass 1 reads them: each block file
// is then read once, but for the first block's atoms. Pass 1 reads every
// record as it always does; this only looks at the records it takes, and
// writes a centre record only where pass 2's statement would give exactly
// that record from them. Whatever it cannot vouch for, it leaves to pass 2,
// which reads on from the first record not written.
#include <algorithm>
#include <memory>
#include <utility>

#include "centres/internal.h"
#include "centres/site_record.h"
#include "files/input_file.h"
#include "records/free_format.h"
#include "text/text256.h"

namespace wfmerge::centres {

EarlyWriter::EarlyWriter(EarlyCentres& early)
    : early_(early),
      centre_(centre_pattern()),
      length_(static_cast<std::size_t>(centre_.flat_start().length)) {}

void EarlyWriter::begin_block(std::size_t block, bool given, const State& state) {
  block_ = block;
  written_ = 0;
  writing_ = false;
  resting_ = 0;
  if (!going_) return;
  if (!given) {
    // Pass 2 would read its heading into variables that hold what pass 2
    // left there, which pass 1 does not know: it reads this block itself.
    going_ = false;
    early_.block = block;
    early_.centres = 0;
    early_.heading_read = false;
    early_.state = state_;
    return;
  }
  // A count and a comment that take a value take the same in pass 2.
  state_ = state;
  writing_ = true;
}

bool EarlyWriter::site(InputFile& in, Text256& token, std::int32_t most) {
  const InputFile::Mark before = in.mark();
  const std::string_view rec = in.take_record(at(Line::kReadSymbol));
  if (!room_reserved(in, most)) {
    // The disk has no room for the steps ahead: pass 2 reserves the whole
    // file, and reports it where that cannot be had.
    writing_ = false;
    stop(before);
    return read_symbol(in, rec, token);
  }
  std::string_view values[4];
  const bool usual = simple_values(rec, values, 4);
  if (usual && values[0] == "X" &&
      emit_site_record(*early_.out, centre_, values, at(Line::kWriteCentre))) {
    // Pass 1 takes "X" for its token, and so does pass 2's statement
    // (state_ is told when pass 2 would take over).
    token.assign(values[0]);
    early_.bytes += length_ + 1;
    ++written_;
    in.end_statement();
    return true;
  }
  writing_ = false;
  if (usual && values[0] != "X") {
    prefix_end_ = before;  // the first atom record: the block's centres may all be written
  } else {
    stop(before);  // a record that pass 2 reads the general way
  }
  return read_symbol(in, rec, token);
}

std::int32_t EarlyWriter::centres(InputFile& in, Text256& token, std::int32_t most) {
  if (most <= 0) return 0;
  if (resting_ > 0) {
    --resting_;
    return 0;
  }
  if (!room_reserved(in, most)) return 0;  // site() stops the writing
  std::size_t lead = 0;
  const std::string_view buffered = in.buffered(lead);
  if (buffered.size() < kBatchLeast) return 0;
  std::size_t room = 0;
  char* out = early_.out->room(kBatchLeast, room, at(Line::kWriteCentre));
  // No more records than the space reserved ahead holds.
  const std::size_t fits = static_cast<std::size_t>(ahead_ / (length_ + 1));
  const CentreRun run = copy_centre_records(centre_, buffered, lead, out, room,
                                            std::min(static_cast<std::size_t>(most), fits));
  if (run.records == 0) {
    // Most likely a block whose records stand in another layout: the next
    // ones go the record-by-record way without being looked at first.
    resting_ = kRest;
    return 0;
  }
  early_.out->appended(run.out_bytes, at(Line::kWriteCentre));
  in.take_buffered(run.in_bytes, static_cast<std::int64_t>(run.records));
  early_.bytes += run.out_bytes;
  // Pass 1 took "X" for each record's token, as pass 2's statement would.
  token.assign("X");
  const auto records = static_cast<std::int32_t>(run.records);
  written_ += records;
  return records;
}

bool EarlyWriter::open_file() {
  // Its failures (a directory in its place, a name that cannot be walked)
  // are met again by the pass 2 that opens the file itself.
  OutputFile* out = early_.file->open_early();
  if (out == nullptr) return false;
  // The count record stands first with its width: its value is written
  // over it once pass 1 has counted.
  Plan unknown;
  write_heading(*out, unknown);
  early_.bytes = output_size(unknown);
  early_.out = out;
  return true;
}

bool EarlyWriter::room_reserved(const InputFile& in, std::int32_t most) {
  if (early_.out == nullptr && !open_file()) return false;  // pass 2 makes it, from the start
  // A centre record takes at least two bytes of its block ("X/"), and the
  // record just taken is written too; and the block's count leaves `most`
  // records to read: a small merge reserves no more than it can write.
  const std::uint64_t size = static_cast<std::uint64_t>(in.identity().size);
  const std::uint64_t read = in.mark().offset;
  const std::uint64_t records = std::min<std::uint64_t>(
      1 + (size > read ? (size - read) / 2 + 1 : 0), static_cast<std::uint64_t>(std::max(most, 1)));
  ahead_ = std::min(kAhead, records * (length_ + 1));
  return early_.out->reserve_ahead(early_.bytes + ahead_);
}

void EarlyWriter::end_block(const InputFile& in, std::int32_t count) {
  if (!going_) return;
  // Every record a centre: pass 2 would go on after the last of them.
  if (writing_) prefix_end_ = in.mark();
  writing_ = false;
  if (count != written_) {
    // A centre after an atom record: pass 2 reads on from the first atom.
    stop(prefix_end_);
    return;
  }
  if (block_ == 0) early_.first_atoms = prefix_end_;
  if (written_ > 0) state_.token.assign("X");
  early_.block = block_ + 1;
}

void EarlyWriter::stop(const InputFile::Mark& at) {
  if (!going_) return;
  going_ = false;
  if (written_ > 0) state_.token.assign("X");
  early_.block = block_;
  early_.centres = written_;
  early_.heading_read = true;
  early_.at = at;
  early_.state = state_;
}

}  // namespace wfmerge::centres
