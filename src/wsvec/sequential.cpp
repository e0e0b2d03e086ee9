// Pass 2 as the program's statements give it: the blocks read one after the
// other into their arrays, then the merged file written from them, entry by
// entry through the entry pattern. This is the reference for the shortcut
// that writes the merged file as the blocks are read.
#include <algorithm>
#include <string>

#include "base/allocate.h"
#include "console/progress.h"
#include "files/input_file.h"
#include "records/edit_pattern.h"
#include "wsvec/internal.h"

namespace wfmerge::wsvec {

namespace {

// A block whose entries are not those that pass 1 read: it changed since,
// whether or not its identity shows it.
[[noreturn]] void changed(const InputFile& in, const std::string& how) {
  in.check_unchanged(at(Line::kCloseBlock));
  in.fail(at(Line::kReadIndexAgain), in.records(),
          "the file " + how + ": it changed during the merge");
}

// One block's entries into its arrays, checked as pass 1 checked them: a
// fault now is a file that changed since.
void read_block(const Plan& plan, const Block& block, InputFile& in, Dense& dense, std::size_t b,
                std::int32_t* rvec) {
  EntryReader reader(in, block.nw, kSecondPassLines);
  const std::int64_t size = std::int64_t{block.nw} * block.nw;
  const bool reference = static_cast<std::int64_t>(b) == plan.reference;
  std::int32_t* ndeg = dense.ndeg[b].get();
  std::int32_t* shifts = dense.shifts[b].get();
  std::int64_t left = block.shifts;  // room for the shifts that pass 1 counted
  Expected x;
  x.plan = &plan;
  std::int32_t index[5];
  const char* text = nullptr;
  for (std::int32_t g = 1; g <= block.nrpts; ++g) {
    if (!reader.next_group())
      changed(in, "ends after " + counted(g - 1, "R vector") + ", where pass 1 read " +
                      std::to_string(block.nrpts));
    x.reference = reference ? nullptr : rvec + 3 * (g - 1);
    for (std::int64_t k = 0; k < size; ++k) {
      const std::int32_t d = reader.entry(x, index, &text);
      x.reference = nullptr;
      if (d > left)
        changed(in, "holds more shifts than the " + std::to_string(block.shifts) +
                        " that pass 1 counted");
      left -= d;
      *ndeg++ = d;
      for (std::int32_t s = 0; s < d; ++s, shifts += 3) reader.shift(shifts);
    }
    if (reference) std::copy(reader.vector(), reader.vector() + 3, rvec + 3 * (g - 1));
  }
}

}  // namespace

Dense read_dense(const Plan& plan, RecordSink& con, Progress& progress) {
  Dense dense;
  dense.rvec = allocate_array<std::int32_t>(12 * static_cast<std::uint64_t>(plan.nrpts),
                                            at(Line::kAllocateShifts));
  dense.ndeg.resize(plan.blocks.size());
  dense.shifts.resize(plan.blocks.size());
  std::uint64_t read_before = 0;
  for (std::size_t b = 0; b < plan.blocks.size(); ++b) {
    const Block& block = plan.blocks[b];
    dense.ndeg[b] = allocate_array<std::int32_t>(4 * static_cast<std::uint64_t>(block.nw) *
                                                     static_cast<std::uint64_t>(block.nw) *
                                                     static_cast<std::uint64_t>(block.nrpts),
                                                 at(Line::kAllocateShifts));
    dense.shifts[b] = allocate_array<std::int32_t>(12 * static_cast<std::uint64_t>(block.shifts),
                                                   at(Line::kAllocateShifts));
    InputFile in(block.name, at(Line::kReopenBlock), &block.identity);
    write_free(con, {"Reading ", block.name}, at(Line::kReadingLine));
    in.resume(block.groups_at);
    rows_line(con, block);
    if (block.nw >= 1) {
      try {
        read_block(plan, block, in, dense, b, dense.rvec.get());
      } catch (const FileChanged&) {
        throw;
      } catch (const FatalError&) {
        // A fault in a file that changed since pass 1 is the change's.
        in.check_unchanged(at(Line::kCloseBlock));
        throw;
      }
    }
    in.check_unchanged(at(Line::kCloseBlock));  // still the file that pass 1 read
    read_before += static_cast<std::uint64_t>(block.identity.size);
    progress.reached(read_before);
  }
  return dense;
}

void write_dense(const Plan& plan, const Dense& dense, RecordSink& out) {
  out.emit_record(plan.header, at(Line::kWriteHeader));
  if (plan.nw_tot < 1) return;
  // The block of each merged row and column.
  std::vector<std::size_t> owner(static_cast<std::size_t>(plan.nw_tot));
  for (std::size_t b = 0; b < plan.blocks.size(); ++b)
    for (std::int32_t i = 0; i < plan.blocks[b].nw; ++i)
      owner[static_cast<std::size_t>(plan.blocks[b].istart - 1 + i)] = b;
  std::vector<const std::int32_t*> ndeg(plan.blocks.size()), shifts(plan.blocks.size());
  for (std::size_t b = 0; b < plan.blocks.size(); ++b) {
    ndeg[b] = dense.ndeg[b].get();
    shifts[b] = dense.shifts[b].get();
  }
  WriteList values;
  for (std::int32_t g = 1; g <= plan.nrpts; ++g) {
    const std::int32_t* r = dense.rvec.get() + 3 * (g - 1);
    for (std::int32_t m = 1; m <= plan.nw_tot; ++m) {
      const std::size_t row_block = owner[static_cast<std::size_t>(m - 1)];
      for (std::int32_t n = 1; n <= plan.nw_tot; ++n) {
        values.clear();
        values.integer(r[0]).integer(r[1]).integer(r[2]).integer(m).integer(n);
        if (owner[static_cast<std::size_t>(n - 1)] == row_block) {
          const std::int32_t d = *ndeg[row_block]++;
          values.integer(d);
          for (std::int32_t k = 0; k < 3 * d; ++k) values.integer(*shifts[row_block]++);
        } else {
          values.integer(1).integer(0).integer(0).integer(0);
        }
        write_edited(out, entry_pattern(), values, at(Line::kWriteEntry));
      }
    }
  }
}

}  // namespace wfmerge::wsvec
