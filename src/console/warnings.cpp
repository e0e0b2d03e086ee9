/*
 * Collects warning lines in memory and writes them together, after removing the progress line.
 * Blocks past the per-kind limit reach the summary without text and the terminal only as a count:
 * seven blocks give five lines and "and 2 more blocks".
 */
#include "console/warnings.h"

#include "base/fatal.h"
#include "base/write_all.h"

namespace wfmerge {

void Warnings::add(std::int64_t block, Kind kind_of, const std::string& text) {
  const std::string kind = kind_of.blocks;
  // A repeat returns before the counts or the summary change.
  if (!given_.emplace(block, kind).second) return;
  const bool named = named_[kind]++ < kNamedPerKind;
  if (summary_ != nullptr) summary_->warning(kind_of.id, block, named ? text : "");
  if (!named) {
    ++unnamed_[kind];
    return;
  }
  pending_.push_back(std::string(strict_ ? "wfmerge: error: " : "wfmerge: warning: ") + text +
                     "\n");
  ++refused_;
}

void Warnings::advise(const std::string& text) {
  if (!advice_) return;
  pending_.push_back("wfmerge: warning: " + text + "\n");
}

int Warnings::write_pending() {
  for (auto& [kind, count] : unnamed_) {
    if (count == 0) continue;
    pending_.push_back(std::string(strict_ ? "wfmerge: error: " : "wfmerge: warning: ") + "and " +
                       counted(count, "more block") + " " + kind + "\n");
    // Zeroed so that a later write counts only blocks added since.
    count = 0;
  }
  const int refused = refused_;
  refused_ = 0;
  if (pending_.empty()) return refused;
  if (progress_ != nullptr) progress_->clear();
  for (const std::string& line : pending_) write_all(fd_, line.data(), line.size());
  pending_.clear();
  return refused;
}

void Warnings::flush() {
  // Advice is not counted, so it alone never refuses a strict run.
  if (write_pending() > 0 && strict_) throw Refusal{};
}

std::string block_label(std::size_t number, const std::string& name) {
  return "block " + std::to_string(number) + " (" + quoted(name) + ")";
}

}  // namespace wfmerge
