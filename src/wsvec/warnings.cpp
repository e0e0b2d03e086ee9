// Warnings of the shift merge: merges that run but whose blocks do not look
// as if they were given as meant.
#include "console/warnings.h"

#include "passes/block_names.h"
#include "wsvec/internal.h"

namespace wfmerge::wsvec {

void warn_after_first_pass(const Plan& plan, Warnings& warn, const std::string& output) {
  check_block_names(std::span<const Block>(plan.blocks), output.c_str(), warn);
}

}  // namespace wfmerge::wsvec
