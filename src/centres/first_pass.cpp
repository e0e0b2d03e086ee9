// Pass 1 of the centres merge: every block's count and comment records and
// the first token of each site record, a console line per block; where
// pass 2 would stream, the centre records written as they are read.
#include <climits>
#include <optional>

#include "base/fatal.h"
#include "centres/internal.h"
#include "files/input_file.h"
#include "files/record_sink.h"
#include "records/free_format.h"

namespace wfmerge::centres {

Plan first_pass(std::span<const std::string> names, RecordSink& con, EarlyCentres* early) {
  Plan plan;
  // Sized once, not grown by doubling (which holds two copies at its peak).
  plan.blocks.reserve(names.size());
  State& state = plan.after_pass1;
  std::optional<EarlyWriter> writer;
  if (early != nullptr) writer.emplace(*early);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto b = static_cast<std::int32_t>(i + 1);
    Block& block = plan.blocks.emplace_back();
    block.name = block_file_name(names[i], b + 1, at(Line::kOpenBlock));
    const std::string& name = block.name;
    std::int32_t count = 0;
    {
      InputFile in(name, at(Line::kOpenBlock));
      block.identity = in.identity();
      const bool given = read_heading(in, state, Line::kReadCount, Line::kReadComment);
      if (writer) writer->begin_block(i, given, state);
      // A centre record's first token is exactly "X".
      std::int32_t late = 0;
      for (std::int32_t s = 0; s < state.nsites; ++s) {
        if (writer && writer->writing()) {
          // Every record so far a centre: count stays equal to s.
          const std::int32_t run = writer->centres(in, state.token, state.nsites - s);
          count += run;
          s += run;
          if (s == state.nsites) break;
        }
        const bool centre = writer && writer->writing()
                                ? writer->site(in, state.token, state.nsites - s)
                                : read_symbol(in, state.token);
        if (centre && count < s && late == 0) late = s + 1;
        count += centre;
      }
      block.late = late;
      if (writer) writer->end_block(in, count);
      block.nsites = state.nsites;
    }  // closed: 70
    block.ncentres = count;
    write_free(con, {"block # ", b, "file = ", name, " ncentres = ", count}, at(Line::kBlockLine));
    const std::int64_t sum = std::int64_t{plan.total} + count;
    if (sum > INT32_MAX)
      throw FatalError(at(Line::kBlockLine), "file " + quoted(name), 0,
                       "the centre counts of blocks 1 to " + std::to_string(b) + " add up to " +
                           std::to_string(sum) + ", more than 2147483647");
    plan.total = static_cast<std::int32_t>(sum);
  }
  plan.natoms = state.nsites - (plan.blocks.empty() ? 0 : plan.blocks.back().ncentres);
  return plan;
}

}  // namespace wfmerge::centres
