/*
 * Reads the header and counts records of block files and turns the planned merge into console
 * lines, size figures and the heading of the merged file. read_counts parses one counts record and
 * passes it to CountsRecord::apply, which stores the values in the shared State; reread_counts
 * takes the same path in pass 2 and compares the result with the record kept in the Block. Records
 * must go through State in block order, because an item without a value keeps what an earlier
 * record left. The row and column functions narrow to 32 bits, so check_rows has to accept a block
 * before they are used.
 */
#include <algorithm>
#include <climits>

#include "files/input_file.h"
#include "files/record_sink.h"
#include "records/edit_pattern.h"
#include "records/free_format.h"
#include "umatrix/internal.h"

namespace wfmerge::umatrix {

const EditPattern& counts_pattern() {
  // Built on the first call and kept for the rest of the run, so the returned reference stays
  // valid.
  static const EditPattern p = EditPattern::constant("(3I12)");
  return p;
}
const EditPattern& kpoint_pattern() {
  static const EditPattern p = EditPattern::constant("(f15.10,sp,f15.10,sp,f15.10)");
  return p;
}
const EditPattern& element_pattern() {
  static const EditPattern p = EditPattern::constant("(f15.10,sp,f15.10)");
  return p;
}

void CountsRecord::apply(State& state) const {
  if (given & 1) state.nkpt = value[0];
  // With the record 4 8 6, U ends with nbnd 6, the third item replacing the second, while U_dis
  // takes nwann 8 and nbnd 6. If the third item is null, U keeps 8.
  if (shape == Shape::kSquare) {
    if (given & 2) state.nbnd = value[1];
    if (given & 4) state.nbnd = value[2];
    // Set even when neither count was given, so that columns equal bands for U and later code
    // needs no case of its own.
    state.nwann = state.nbnd;
  } else {
    if (given & 2) state.nwann = value[1];
    if (given & 4) state.nbnd = value[2];
  }
}

void read_header(InputFile& in, State& state, Line line) {
  read_free(in, {FreeTarget::text(&state.header)}, at(line));
}

CountsRecord read_counts(InputFile& in, State& state, Line counts_line, Shape shape) {
  // The three items are read apart and then stored in the statement's own
  // order, which is the same as storing each as it is read: a bad value
  // ends the run either way.
  CountsRecord rec;
  rec.shape = shape;
  std::int32_t v[3] = {state.nkpt, shape == Shape::kSquare ? state.nbnd : state.nwann, state.nbnd};
  rec.given = read_free_given(
      in, {FreeTarget::integer(&v[0]), FreeTarget::integer(&v[1]), FreeTarget::integer(&v[2])},
      at(counts_line));
  // Items without a value stay 0 here instead of showing the inherited count, so the same record
  // compares equal in both passes whatever State held.
  for (int k = 0; k < 3; ++k)
    if (rec.given & (1u << k)) rec.value[k] = v[k];
  rec.apply(state);
  return rec;
}

namespace {

std::string describe(const CountsRecord& rec) {
  std::string s;
  for (int k = 0; k < 3; ++k) {
    if (k > 0) s += ' ';
    // With given = 5 and values 4, 0, 6 the text is "4 (none) 6".
    s += rec.given & (1u << k) ? std::to_string(rec.value[k]) : std::string("(none)");
  }
  return s;
}

}  // namespace

void reread_counts(InputFile& in, State& state, const Block& block, bool skip_header) {
  if (skip_header)
    in.resume(block.counts_at);
  else
    read_header(in, state, Line::kRereadHeader);
  const CountsRecord now = read_counts(in, state, Line::kRereadCounts, block.counts.shape);
  // The comparison covers which items were given as well as their values: a record that now spells
  // out a count it used to inherit is also a change, even if State ends up the same.
  if (!(now == block.counts))
    in.fail(at(Line::kRereadCounts), 0,
            "the file changed during the merge: its counts record now holds " + describe(now) +
                ", where it held " + describe(block.counts));
}

std::int32_t first_row(const Block& block) {
  return static_cast<std::int32_t>(block.istart);
}
std::int32_t last_row(const Block& block) {
  // Computed in 64 bits and then narrowed. A block with istart 5 and nbnd 4 ends at row 8; with no
  // bands it ends at 4, one before its first row.
  return static_cast<std::int32_t>(block.istart - 1 + block.nbnd);
}
std::int32_t first_column(const Block& block) {
  return static_cast<std::int32_t>(block.jstart);
}
std::int32_t last_column(const Block& block) {
  return static_cast<std::int32_t>(block.jstart - 1 + block.nwann);
}

void final_lines(RecordSink& con, const Plan& plan, Line bands, Line kpoints) {
  write_free(con, {"Final # of bands   = ", plan.nbnd_tot}, at(bands));
  if (plan.shape == Shape::kRectangular)
    write_free(con, {"Final # of WFs     = ", plan.nwann_tot}, at(bands));
  write_free(con, {"Final # of kpoints = ", plan.nkpt}, at(kpoints));
}

void rows_line(RecordSink& con, const Plan& plan, const Block& block) {
  if (plan.shape == Shape::kSquare)
    write_free(con, {"istart = ", first_row(block), " iend = ", last_row(block)},
               at(Line::kRowsLine));
  else
    write_free(con,
               {"istart = ", first_row(block), " iend = ", last_row(block),
                " jstart = ", first_column(block), " jend = ", last_column(block)},
               at(Line::kRowsLine));
}

void check_rows(const InputFile& in, const Block& block) {
  // istart is 64 bits wide, so the sum itself cannot wrap: istart 2147483000 with 1000 bands gives
  // 2147483999 and is refused.
  const std::int64_t iend = block.istart - 1 + block.nbnd;
  if (iend > INT32_MAX)
    in.fail(at(Line::kRowsLine), 0,
            "in pass 2 this block's rows would end at " + std::to_string(iend) +
                ", beyond 2147483647: a counts record without a band count keeps the count "
                "read before it");
  const std::int64_t jend = block.jstart - 1 + block.nwann;
  if (jend > INT32_MAX)
    in.fail(at(Line::kRowsLine), 0,
            "in pass 2 this block's columns would end at " + std::to_string(jend) +
                ", beyond 2147483647: a counts record without a WF count keeps the count "
                "read before it");
}

// Header, counts, and per k-point an empty record, the k-point record and
// the element records (one empty record when the matrix is empty). A size
// beyond 64 bits, which the overflow test lets through, is given as the
// largest there is.
std::uint64_t output_size(std::int32_t nkpt, std::int32_t nbnd_tot, std::int32_t nwann_tot) {
  __extension__ typedef unsigned __int128 Wide;
  constexpr Wide kHeader = 19, kCounts = 37, kKpoint = 1 + 46;
  const Wide elements =
      static_cast<Wide>(std::max(nbnd_tot, 0)) * static_cast<Wide>(std::max(nwann_tot, 0));
  // Each element costs its fields plus one byte for the record's end; an empty matrix still costs
  // the single byte of its empty record.
  const Wide matrix = elements == 0 ? 1 : elements * (kElementWidth + 1);
  // Two k-points of a 3 by 3 matrix give 19 + 37 + 2 * (47 + 9 * 31) = 708 bytes. The 128-bit type
  // holds the product of three 32-bit counts, which 64 bits may not.
  const Wide size = kHeader + kCounts + static_cast<Wide>(std::max(nkpt, 0)) * (kKpoint + matrix);
  return size > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(size);
}

std::uint64_t sequential_memory(const Plan& plan) {
  const auto rows = static_cast<std::uint64_t>(std::max(plan.nbnd_tot, 0));
  const auto columns = static_cast<std::uint64_t>(std::max(plan.nwann_tot, 0));
  const auto k = static_cast<std::uint64_t>(std::max(plan.nkpt, 0));
  // Below 2^64: the overflow test keeps rows * columns * k below 2^60.
  return 16 * rows * columns * k + 24 * k;
}

void write_heading(RecordSink& out, const Plan& plan) {
  write_free(out, {"Written by tolvik"}, at(Line::kWriteHeader));
  WriteList values;
  // The order is the one read_counts expects, columns before bands. For U both totals are equal,
  // so one statement serves both shapes.
  values.integer(plan.nkpt).integer(plan.nwann_tot).integer(plan.nbnd_tot);
  write_edited(out, counts_pattern(), values, at(Line::kWriteCounts));
}

const char* output_name(const Plan& plan) {
  return plan.shape == Shape::kSquare ? kOutputName : kDisOutputName;
}

}  // namespace wfmerge::umatrix
