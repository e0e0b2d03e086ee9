#include "files/identity.h"

#include <cerrno>

namespace wfmerge {

FileIdentity FileIdentity::of(const struct stat& st) {
#if defined(__APPLE__)
  // The same times under the names Apple's systems give them.
  return {st.st_dev, st.st_ino, st.st_size, st.st_mtimespec, st.st_ctimespec};
#else
  return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
#endif
}

bool identity_of(const std::string& name, FileIdentity& id) {
  struct stat st;
  if (::stat(name.c_str(), &st) != 0) return false;
  id = FileIdentity::of(st);
  return true;
}

bool FileIdentity::operator==(const FileIdentity& o) const {
  const auto same = [](const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
  };
  return dev == o.dev && ino == o.ino && size == o.size && same(mtime, o.mtime) &&
         same(ctime, o.ctime);
}

std::string identity_change(const FileIdentity& was, const FileIdentity& now) {
  if (was == now) return {};
  if (was.dev != now.dev || was.ino != now.ino)
    return "its name now holds another file (it was replaced, or renamed over)";
  if (was.size != now.size)
    return "its size is now " + counted(now.size, "byte") + ", where it was " +
           std::to_string(was.size);
  if (was.mtime.tv_sec != now.mtime.tv_sec || was.mtime.tv_nsec != now.mtime.tv_nsec)
    return "it was written to (its modification time is new, its size is the same)";
  // Only the change time moved: a change of permissions, owner or links
  // does that, and so does a write that set the modification time back.
  // Which of them it was cannot be told.
  return "its change time is new, with its size and modification time the same";
}

[[noreturn]] void file_changed(const std::string& name, Where where, const std::string& how) {
  throw FileChanged(where, "file " + quoted(name), 0, "the file changed during the merge: " + how);
}

// `st` (or errno, where `ok` is not 0) against what the file was.
void compare_identity(const std::string& name, const FileIdentity& expected, int ok,
                      const struct stat& st, Where where) {
  if (ok != 0) file_changed(name, where, "it cannot be examined again (" + errno_text(errno) + ")");
  const std::string how = identity_change(expected, FileIdentity::of(st));
  if (!how.empty()) file_changed(name, where, how);
}

void check_unchanged(const std::string& name, const FileIdentity& expected, Where where) {
  struct stat st;
  const int ok = ::stat(name.c_str(), &st);
  compare_identity(name, expected, ok, st, where);
}

}  // namespace wfmerge
