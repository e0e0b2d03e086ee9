// Pass 1 of the shift merge in the statements' order: every block read in
// full, one after the other, with a console line each. The file states
// neither its WF count nor its R vectors: the count is the square root of
// the first R vector's entries, the R vectors are its groups. Every fault
// of a block is found here; pass 2 reads only what pass 1 vouched for.
#include <climits>
#include <string>
#include <vector>

#include "files/input_file.h"
#include "files/record_sink.h"
#include "records/free_format.h"
#include "wsvec/internal.h"

namespace wfmerge::wsvec {

namespace {

// A block's groups, read after its header and count: each entry checked,
// its shifts counted. The reference block's R vectors are kept in
// `vectors` (three each), for the blocks after it: they take less memory
// than the entries they come from.
void read_groups(InputFile& in, const Plan& plan, Block& block, bool reference,
                 std::vector<std::int32_t>& vectors) {
  if (block.nw == 0) return;
  EntryReader reader(in, block.nw, kFirstPassLines);
  const std::int64_t size = std::int64_t{block.nw} * block.nw;
  Expected x;
  x.plan = &plan;
  std::int32_t index[5];
  std::int32_t shift[3];
  const char* text = nullptr;
  while (reader.next_group()) {
    const std::int32_t g = reader.groups();
    if (!reference) {
      x.beyond = g > plan.nrpts;
      x.reference = x.beyond ? nullptr : vectors.data() + 3 * (g - 1);
    }
    for (std::int64_t k = 0; k < size; ++k) {
      const std::int32_t ndeg = reader.entry(x, index, &text);
      x.reference = nullptr;
      x.beyond = false;
      for (std::int32_t s = 0; s < ndeg; ++s) reader.shift(shift);
      block.shifts += ndeg;
    }
    if (reference) vectors.insert(vectors.end(), reader.vector(), reader.vector() + 3);
  }
  block.nrpts = reader.groups();
  if (!reference && block.nrpts < plan.nrpts)
    refuse_fewer_vectors(in, plan, block.nrpts, vectors.data() + 3 * block.nrpts);
}

}  // namespace

void block_line(RecordSink& con, const Plan& plan, std::size_t b) {
  const Block& block = plan.blocks[b];
  write_free(con,
             {"block # ", static_cast<std::int32_t>(b + 1), "file = ", block.name,
              " num_wann = ", block.nw, " nrpts = ", block.nrpts},
             at(Line::kBlockLine));
}

void place_block(Plan& plan, std::size_t b) {
  Block& block = plan.blocks[b];
  block.istart = std::int64_t{plan.nw_tot} + 1;
  const std::int64_t sum = std::int64_t{plan.nw_tot} + block.nw;
  if (sum > INT32_MAX)
    throw FatalError(at(Line::kBlockLine), "file " + quoted(block.name), 0,
                     "the WF counts of blocks 1 to " + std::to_string(b + 1) + " add up to " +
                         std::to_string(sum) + ", more than 2147483647");
  plan.nw_tot = static_cast<std::int32_t>(sum);
}

Plan first_pass(std::span<const std::string> names, RecordSink& con, const std::string& output) {
  Plan plan;
  plan.output = output;
  plan.blocks.reserve(names.size());
  std::vector<std::int32_t> vectors;
  for (std::size_t i = 0; i < names.size(); ++i) {
    Block block;
    block.name = block_file_name(names[i], static_cast<int>(i + 2), at(Line::kOpenBlock));
    InputFile in(block.name, at(Line::kOpenBlock));
    block.identity = in.identity();
    read_header(in, plan, i);
    block.nw = count_first_group(in);
    block.groups_at = in.mark();
    const bool reference = block.nw >= 1 && plan.reference < 0;
    read_groups(in, plan, block, reference, vectors);
    plan.blocks.push_back(std::move(block));
    if (reference) {
      plan.reference = static_cast<std::int64_t>(i);
      plan.nrpts = plan.blocks[i].nrpts;
    }
    block_line(con, plan, i);
    place_block(plan, i);
  }  // each closed
  return plan;
}

void check_totals(const Plan& plan) {
  if (plan.nw_tot > kMostField)
    throw FatalError(at(Line::kFinalFunctions), "output file " + quoted(plan.output), 0,
                     "the blocks have " + std::to_string(plan.nw_tot) +
                         " WFs in all: the indices M and N beyond " + std::to_string(kMostField) +
                         " would not fit the 5 columns (I5) that the merged file gives them");
}

}  // namespace wfmerge::wsvec
