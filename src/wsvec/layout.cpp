// The merged file's layout: its console lines and its size, and the memory
// that the sequential pass holds.
#include <algorithm>

#include "files/record_sink.h"
#include "records/free_format.h"
#include "wsvec/internal.h"

namespace wfmerge::wsvec {

// As mode hr's.
void final_lines(RecordSink& con, const Plan& plan, Line functions, Line rpoints) {
  write_wf_totals(con, plan.nw_tot, plan.nrpts, at(functions), at(rpoints));
}

void rows_line(RecordSink& con, const Block& block) {
  write_rows(con, block.istart, block.istart - 1 + block.nw, at(Line::kRowsLine));
}

// The header, then nw_tot * nw_tot entries per R vector: a block's own with
// their shifts, the others with one each. A size beyond 64 bits is given as
// the largest there is.
std::uint64_t output_size(const Plan& plan) {
  __extension__ typedef unsigned __int128 Wide;
  const Wide rpoints = static_cast<Wide>(std::max(plan.nrpts, 0));
  const Wide functions = static_cast<Wide>(std::max(plan.nw_tot, 0));
  Wide own = 0, shifts = 0;  // the blocks' own entries, and their shift records
  for (const Block& block : plan.blocks) {
    own += static_cast<Wide>(block.nw) * static_cast<Wide>(block.nw);
    shifts += static_cast<Wide>(block.shifts);
  }
  const Wide entries = rpoints * functions * functions;
  const Wide size = plan.header.size() + 1 + entries * entry_bytes(0) +
                    (kShiftWidth + 1) * (entries - rpoints * own + shifts);
  return size > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(size);
}

// Each block's ndeg per entry and its shifts, three integers each; the R
// vectors.
std::uint64_t sequential_memory(const Plan& plan) {
  std::uint64_t bytes = 12 * static_cast<std::uint64_t>(std::max(plan.nrpts, 0));
  for (const Block& block : plan.blocks)
    bytes += 4 * static_cast<std::uint64_t>(block.nw) * static_cast<std::uint64_t>(block.nw) *
                 static_cast<std::uint64_t>(block.nrpts) +
             12 * static_cast<std::uint64_t>(block.shifts);
  return bytes;
}

}  // namespace wfmerge::wsvec
