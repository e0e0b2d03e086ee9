#include "umatrix/layout.h"

#include <algorithm>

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

void read_counts(InputFile& in, std::int32_t& nkpt, std::int32_t& nbnd, int header_line,
                 int counts_line) {
  Text256 header;
  read_free(in, {FreeTarget::text(&header)}, at(header_line));
  read_free(in,
            {FreeTarget::integer(&nkpt), FreeTarget::integer(&nbnd), FreeTarget::integer(&nbnd)},
            at(counts_line));
}

void reread_counts(InputFile& in, const Block& block) {
  std::int32_t nkpt = 0, nbnd = 0;
  read_counts(in, nkpt, nbnd, 160, 161);
  if (nkpt != block.nkpt || nbnd != block.nbnd)
    in.fail(at(161), 0,
            "the file changed during the merge: its counts record now gives " +
                std::to_string(nkpt) + " k-points and " + std::to_string(nbnd) +
                " bands, where it gave " + std::to_string(block.nkpt) + " and " +
                std::to_string(block.nbnd));
}

// Header, counts, and per k-point an empty record, the k-point record and
// the element records (one empty record when the matrix is empty).
std::uint64_t output_size(std::int32_t nkpt, std::int32_t nbnd_tot) {
  constexpr std::uint64_t kHeader = 19, kCounts = 37, kKpoint = 1 + 46;
  const auto n = static_cast<std::uint64_t>(std::max(nbnd_tot, 0));
  const std::uint64_t matrix = n == 0 ? 1 : n * n * (kElementWidth + 1);
  return kHeader + kCounts + static_cast<std::uint64_t>(std::max(nkpt, 0)) * (kKpoint + matrix);
}

void write_heading(RecordSink& out, std::int32_t nkpt, std::int32_t nbnd_tot) {
  write_free(out, {"Written by tolvik"}, at(186));
  WriteList values;
  values.integer(nkpt).integer(nbnd_tot).integer(nbnd_tot);
  write_edited(out, counts_pattern(), values, at(187));
}

}  // namespace wfmerge::umatrix
