// Warnings of the centres merge: merges that run but whose blocks do not
// look as if they belong together.
#include "console/warnings.h"

#include "base/fatal.h"
#include "centres/internal.h"
#include "passes/block_names.h"

namespace wfmerge::centres {

// Compares what pass 1 counted in each block and collects a warning wherever the blocks seem not
// to belong together. The names are checked first, then each block's record order and atom count.
// Blocks go to the warnings numbered from 1, since 0 there stands for the merge as a whole.
void warn_after_first_pass(const Plan& plan, Warnings& warn, const std::string& output) {
  check_block_names(std::span<const Block>(plan.blocks), output.c_str(), warn);
  const std::size_t blocks = plan.blocks.size();
  for (std::size_t b = 0; b < blocks; ++b) {
    const Block& block = plan.blocks[b];
    // Zero means that no centre followed an atom. With site records X, H, X the block counts two
    // centres, so the merge takes X and H as its centres.
    if (block.late != 0)
      warn.add(static_cast<std::int64_t>(b + 1),
               {"centre-after-atom", "with a centre (X) after an atom record"},
               block_label(b + 1, block.name) + ": site record " + std::to_string(block.late) +
                   " is a centre (X) after an atom record; centres must come first, as the "
                   "merged file takes the block's first " +
                   counted(block.ncentres, "site record") +
                   " as its centres, atom coordinates among them");
    // What is not a centre counts as an atom: 10 site records with 4 centres leave 6.
    const std::int64_t atoms = std::int64_t{block.nsites} - block.ncentres;
    // The last block is passed over because its own count is the one compared against: atom counts
    // of 8, 6 and 8 warn of block 2 alone.
    if (b + 1 < blocks && atoms != plan.natoms)
      warn.add(static_cast<std::int64_t>(b + 1),
               {"atom-count-differs", "whose atom count differs from the last block's"},
               block_label(b + 1, block.name) + " has " + counted(atoms, "atom record") +
                   ", the last block (" + quoted(plan.blocks.back().name) + ") " +
                   std::to_string(plan.natoms) + ": the merged file holds " +
                   counted(plan.natoms, "atom record") +
                   ", the count of the last block and the atoms of the first");
  }
}

}  // namespace wfmerge::centres
