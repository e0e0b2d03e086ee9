// What identifies a block file's contents as the merge found them, and the
// report of a file that is no longer so.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <ctime>
#include <string>

#include "base/fatal.h"

namespace wfmerge {

// What identifies a file's contents as a merge found them: the file itself
// (device and inode), its size, and the times of its last modification and
// of its last change.
struct FileIdentity {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  timespec ctime{};
  static FileIdentity of(const struct stat& st);
  bool operator==(const FileIdentity& o) const;
};

// The identity of the file that `name` leads to (links followed), into
// `id`; false where there is none.
bool identity_of(const std::string& name, FileIdentity& id);

// How the file `now` differs from what it `was`, in words: "its size is now
// 14 bytes, where it was 13"; empty when it does not.
std::string identity_change(const FileIdentity& was, const FileIdentity& now);

// A block file that is not what it was when the merge first opened it: a
// report of its own, since reading it again can only meet the same.
class FileChanged : public FatalError {
 public:
  using FatalError::FatalError;
};

[[noreturn]] void file_changed(const std::string& name, Where where, const std::string& how);

// `st` (or errno, where `ok` is not 0) against what the file `name` was: a
// FileChanged at `where` where it differs.
void compare_identity(const std::string& name, const FileIdentity& expected, int ok,
                      const struct stat& st, Where where);

// A FileChanged (at `where`) if the file `name` is no longer what
// `expected` found: for a block file read in full and closed.
void check_unchanged(const std::string& name, const FileIdentity& expected, Where where);

}  // namespace wfmerge
