/*
 * Records which block is being read and finds the first block whose file changed.
 */
#include "passes/streamed_pass.h"

#include "records/free_format.h"

namespace wfmerge {

void PassLines::reading(const std::string& name, Where where) {
  if (console_ != nullptr) write_free(*console_, {"Reading ", name}, where);
  reading_ = true;
}

void OpenBlocks::first_changed(Where close) {
  // Restarts at block 0, since the pass may have met a later block's change first.
  for (std::size_t b = 0; b < files_.size(); ++b) {
    try {
      files_[b].check_unchanged(close);
    } catch (const FileChanged& changed) {
      throw BlockChanged{b, changed};
    }
  }
  throw StreamAbandoned{};  // changed back meanwhile: the statements see
}

}  // namespace wfmerge
