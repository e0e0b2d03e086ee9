/*
 * Owns the single OutputFile of a run: pass 1 may create it early, open() reuses or creates it,
 * and commit(), settle() and place() dereference it, so they need an opened file.
 */
#include "passes/merged_file.h"

#include <utility>

namespace wfmerge {

MergedFile::MergedFile(std::string name, Where open, Progress& progress, bool sync, bool early)
    : name_(std::move(name)),
      open_(open),
      progress_(progress),
      sync_(sync),
      early_allowed_(early) {}

OutputFile* MergedFile::open_early() {
  if (!early_allowed_ || tried_) return nullptr;
  // Set before the attempt and kept by discard(), so a failed or discarded early file is not tried
  // early again.
  tried_ = true;
  auto file = std::make_unique<OutputFile>(name_, open_, &progress_, OutputPlan{0, true, sync_});
  if (!file->rewritable()) return nullptr;  // the failure is met again in pass 2
  file_ = std::move(file);
  early_ = true;
  return file_.get();
}

OutputFile& MergedFile::open(std::uint64_t size, bool hold_faults) {
  if (file_ != nullptr) {
    // hold_faults has no effect here: an early file was already opened holding its faults.
    file_->reserve(size, open_);
    return *file_;
  }
  file_ =
      std::make_unique<OutputFile>(name_, open_, &progress_, OutputPlan{size, hold_faults, sync_});
  return *file_;
}

void MergedFile::discard() {
  file_.reset();
  early_ = false;
}

void MergedFile::commit(Where where) {
  file_->commit(where);
}

void MergedFile::settle(Where where) {
  file_->settle(where);
}

void MergedFile::place(Where where) {
  file_->place(where);
}

}  // namespace wfmerge
