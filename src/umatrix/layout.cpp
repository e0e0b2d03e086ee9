#include "umatrix/layout.h"

#include <algorithm>
#include <climits>

#include "files/input_file.h"
#include "files/record_sink.h"
#include "records/edit_pattern.h"
#include "records/free_format.h"

namespace wfmerge::umatrix {

const EditPattern& counts_pattern() {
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
  if (given & 2) state.nbnd = value[1];
  if (given & 4) state.nbnd = value[2];
}

void read_header(InputFile& in, State& state, Line line) {
  read_free(in, {FreeTarget::text(&state.header)}, at(line));
}

CountsRecord read_counts(InputFile& in, State& state, Line counts_line) {
  // The three items are read apart and then stored in the statement's own
  // order, which is the same as storing each as it is read: a bad value
  // ends the run either way.
  CountsRecord rec;
  std::int32_t v[3] = {state.nkpt, state.nbnd, state.nbnd};
  rec.given = read_free_given(
      in, {FreeTarget::integer(&v[0]), FreeTarget::integer(&v[1]), FreeTarget::integer(&v[2])},
      at(counts_line));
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
  const CountsRecord now = read_counts(in, state, Line::kRereadCounts);
  if (!(now == block.counts))
    in.fail(at(Line::kRereadCounts), 0,
            "the file changed during the merge: its counts record now holds " + describe(now) +
                ", where it held " + describe(block.counts));
}

std::int32_t first_row(const Block& block) {
  return static_cast<std::int32_t>(block.istart);
}
std::int32_t last_row(const Block& block) {
  return static_cast<std::int32_t>(block.istart - 1 + block.nbnd);
}

void check_rows(const InputFile& in, const Block& block) {
  const std::int64_t iend = block.istart - 1 + block.nbnd;
  if (iend > INT32_MAX)
    in.fail(at(Line::kRowsLine), 0,
            "in pass 2 this block's rows would end at " + std::to_string(iend) +
                ", beyond 2147483647: a counts record without a band count keeps the count "
                "read before it");
}

// Header, counts, and per k-point an empty record, the k-point record and
// the element records (one empty record when the matrix is empty). A size
// beyond 64 bits, which the overflow test lets through, is given as the
// largest there is.
std::uint64_t output_size(std::int32_t nkpt, std::int32_t nbnd_tot) {
  __extension__ typedef unsigned __int128 Wide;
  constexpr Wide kHeader = 19, kCounts = 37, kKpoint = 1 + 46;
  const auto n = static_cast<Wide>(std::max(nbnd_tot, 0));
  const Wide matrix = n == 0 ? 1 : n * n * (kElementWidth + 1);
  const Wide size = kHeader + kCounts + static_cast<Wide>(std::max(nkpt, 0)) * (kKpoint + matrix);
  return size > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(size);
}

std::uint64_t sequential_memory(const Plan& plan) {
  const auto n = static_cast<std::uint64_t>(std::max(plan.nbnd_tot, 0));
  const auto k = static_cast<std::uint64_t>(std::max(plan.nkpt, 0));
  return 16 * n * n * k + 24 * k;  // below 2^64: the overflow test keeps n^2 k below 2^60
}

void write_heading(RecordSink& out, std::int32_t nkpt, std::int32_t nbnd_tot) {
  write_free(out, {"Written by tolvik"}, at(Line::kWriteHeader));
  WriteList values;
  values.integer(nkpt).integer(nbnd_tot).integer(nbnd_tot);
  write_edited(out, counts_pattern(), values, at(Line::kWriteCounts));
}

}  // namespace wfmerge::umatrix
