// The merged file of one run, from its opening to its commit. The skeleton
// (run_merge) makes it, opens it before pass 2, and puts it in place or
// discards it, or hands it on written in full (write_merge); a merge only
// writes into it. A merge whose pass 1 writes the
// first of the merged records as it reads may have it opened early.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/fatal.h"
#include "console/progress.h"
#include "files/output_file.h"

namespace wfmerge {

class MergedFile {
 public:
  // The merged file `name`, opened at the statement `open`; its bytes told
  // to `progress`; synced before it is put in place where `sync`. With
  // `early` false it is never opened early (the sequential pass is asked
  // for, or the target is written in place, where nothing written can be
  // taken back).
  MergedFile(std::string name, Where open, Progress& progress, bool sync, bool early);
  MergedFile(const MergedFile&) = delete;
  MergedFile& operator=(const MergedFile&) = delete;

  const std::string& name() const { return name_; }
  // Whether pass 1 may open it early.
  bool may_open_early() const { return early_allowed_ && !tried_; }

  // For pass 1: the file opened now, its size not yet known, a failure of
  // it held (OutputPlan::hold_faults); null where it may not be opened
  // early, or could not be (pass 2 opens it again and meets the failure
  // where the statements do). Tried once.
  OutputFile* open_early();
  // The file opened early by pass 1, or null.
  OutputFile* early() const { return early_ ? file_.get() : nullptr; }

  // The skeleton's part. open: the file of `size` bytes (0: unknown)
  // opened, or where pass 1 opened it, its whole size reserved; with
  // `hold_faults`, for a writer that must read every block before a fault
  // of the output may be reported. discard: whatever was written is
  // removed. commit: the file put in place.
  OutputFile& open(std::uint64_t size, bool hold_faults);
  void discard();
  void commit(Where where);
  // commit() in its two steps (OutputFile::settle, place), for a run that
  // puts several merged files in place together.
  void settle(Where where);
  void place(Where where);
  // Whether a fault of the file is held, to be reported by its commit.
  bool faulted() const { return file_ != nullptr && file_->faulted(); }

 private:
  std::string name_;
  Where open_;
  Progress& progress_;
  bool sync_;
  bool early_allowed_;
  bool tried_ = false;
  bool early_ = false;
  std::unique_ptr<OutputFile> file_;
};

}  // namespace wfmerge
