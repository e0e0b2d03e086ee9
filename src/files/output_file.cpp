#include "files/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <vector>

#include "files/input_file.h"
#include "files/permissions.h"
#include "files/signals.h"
#include "files/target.h"
#include "files/temporaries.h"

namespace wfmerge {

namespace {

// What this run made and could not remove, for the report of its end.
std::vector<std::string> g_leftovers;

// A new file without a name in the directory `dir`, where one can be made
// and given a name later (linkat() through /proc, which needs no
// privilege); otherwise -1 with errno EOPNOTSUPP, and the file is made
// under a temporary name at once.
int open_unnamed(int dir, mode_t mode) {
#if WFMERGE_HAVE_O_TMPFILE && WFMERGE_HAVE_PROC_SELF
  static const bool linkable = ::access("/proc/self/fd", X_OK) == 0;
  if (linkable) {
    int fd;
    do {
      fd = with_descriptor(
          [&] { return ::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode); });
    } while (fd < 0 && errno == EINTR);
    return fd;
  }
#else
  (void)dir, (void)mode;
#endif
  errno = EOPNOTSUPP;
  return -1;
}

// The directory is opened only to name files in it (and to sync it): where
// the system has descriptors that only locate, no read access is needed.
#if WFMERGE_HAVE_O_PATH
constexpr int kLocateOnly = O_PATH;
#else
constexpr int kLocateOnly = O_RDONLY;
#endif

}  // namespace

OutputFile::OutputFile(std::string_view name, Where where, WriteMeter* progress, OutputPlan plan)
    : RecordSink(-1, false),
      name_(name),
      sync_(plan.sync),
      merged_(plan.merged),
      progress_(progress),
      hold_faults_(plan.hold_faults) {
  try {
    open(where, plan.size);
  } catch (FatalError& failure) {
    close_and_remove();
    if (!hold_faults_) throw;
    held_ = std::make_unique<FatalError>(std::move(failure));
    discarding_ = true;
  }
}

void OutputFile::open(Where where, std::uint64_t size) {
  struct stat st;
  std::string target;
  const bool exists = resolve(name_, st, target);
  if (!exists && errno != ENOENT) fail(where, "cannot open for writing: " + errno_text(errno));
  if (exists && S_ISDIR(st.st_mode)) fail(where, "cannot open for writing: " + errno_text(EISDIR));
  if (exists && open_in_place(where, st, is_link(name_))) return;
  if (!exists && is_link(name_)) {
    // A dangling link: the file it names comes into being only when the
    // merged file is put in place there.
    if (!follow_links(name_, target)) fail(where, "cannot open for writing: " + errno_text(ELOOP));
  } else if (!exists) {
    target = name_;
  }
  // Someone who made a result read-only wants it kept.
  if (exists && ::access(target.c_str(), W_OK) != 0)
    fail(where, "cannot open for writing: " + errno_text(errno));
  dir_path_ = directory_of(target);
  base_ = base_of(target);
  create_beside_target(where, exists, st);
  reserve_space(where, size);
}

// A target with no file to keep (a FIFO, a terminal, a device), or one that
// the console has open, is written in place. Returns false for a regular
// file to be replaced.
bool OutputFile::open_in_place(Where where, const struct stat& st, bool link) {
  int fd = -1;
  if (link) {
    // The console's own stream: written through the descriptor the console
    // writes to, so that the records follow its lines (and an appended log
    // keeps what it held).
    const int console = console_descriptor(st);
    if (console >= 0) {
      fd = ::fcntl(console, F_DUPFD_CLOEXEC, 0);
      if (fd < 0) fail(where, "cannot open for writing: " + errno_text(errno));
    }
  }
  if (fd < 0) {
    if (S_ISREG(st.st_mode)) return false;
    do {
      fd = with_descriptor([&] { return ::open(name_.c_str(), O_WRONLY | O_CLOEXEC); });
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) fail(where, "cannot open for writing: " + errno_text(errno));
  }
  fd_ = fd;
  in_place_ = true;
  return true;
}

void OutputFile::create_beside_target(Where where, bool exists, const struct stat& st) {
  const auto refuse = [&](int err) {
    if (err == ENOENT || err == ENOTDIR) fail(where, "cannot open for writing: " + errno_text(err));
    std::string cause = "cannot create a temporary file in the directory " + quoted(dir_path_) +
                        " (" + errno_text(err) + ")";
    if (err == EACCES || err == EPERM || err == EROFS)
      cause += "; the directory must be writable for the file to be replaced safely";
    fail(where, cause);
  };
  // Opened for reading where it may be read: its leftovers are then listed
  // through it, and its entry can be synced. A directory that may not be
  // read (mode 0300) is only located, unless its entry is to be synced.
  const auto open_dir = [&](int how) {
    return with_descriptor(
        [&] { return ::open(dir_path_.c_str(), how | O_DIRECTORY | O_CLOEXEC); });
  };
  dir_ = open_dir(O_RDONLY);
  if (dir_ < 0 && errno == EACCES && !sync_ && kLocateOnly != O_RDONLY)
    dir_ = open_dir(kLocateOnly);
  if (dir_ < 0 && errno == EACCES && !sync_ && ::access(dir_path_.c_str(), W_OK | X_OK) == 0) {
    // A directory that may be written but not read (mode 0300), where the
    // system has no descriptor that only locates: its files are named
    // through its path. It cannot be listed, so no leftover is looked for.
    dir_ = AT_FDCWD;
  } else if (dir_ < 0) {
    refuse(errno);
  }
  prefix_ = temporary_prefix(base_);
  // What runs killed at their commit left beside this target.
  if (dir_ != AT_FDCWD) remove_leftovers(dir_, dir_path_, prefix_);
  // A new file gets what the directory's default ACL, or else the umask,
  // gives a new file; one that replaces a file starts private and takes
  // the old file's permissions at the commit (a run that fails never
  // needs them).
  const mode_t mode = exists ? 0600 : 0666;
  replaces_ = exists;
  replaced_ = st;
  int fd = dir_ == AT_FDCWD ? (errno = EOPNOTSUPP, -1) : open_unnamed(dir_, mode);
  int err = errno;
  // Where the file system has no unnamed files: a named one instead.
  if (fd < 0 && err != EOPNOTSUPP && err != EISDIR && err != EINVAL) refuse(err);
  unnamed_ = fd >= 0;
  if (fd < 0) {
    // A signal finds the file registered from the moment it exists.
    HeldSignals held;
    fd = create_named(temp_, mode, err);
  }
  if (fd < 0) refuse(err);
  fd_ = fd;
}

// A new file under a fresh temporary name in the target's directory,
// registered for removal; -1 with `err` set when none can be made. Call
// with the signals held.
int OutputFile::create_named(std::string& name, mode_t mode, int& err) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = temporary_name(prefix_);
    const int fd = with_descriptor([&] {
      // Read-write: where the system reserves space by writing and reading
      // the file back (posix_fallocate without file-system support), a
      // write-only file would refuse it.
      return ::openat(dir_, in_dir(name).c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, mode);
    });
    if (fd >= 0) {
      lock_temporary(fd);
      struct stat st;
      ::fstat(fd, &st);
      temp_dev_ = st.st_dev;
      temp_ino_ = st.st_ino;
      slot_ = register_temporary(dir_, in_dir(name), dir_path_ + "/" + name, st.st_dev, st.st_ino);
      return fd;
    }
    err = errno;
    if (err == ENAMETOOLONG && shorten_prefix()) continue;
    if (err != EEXIST && err != EINTR) break;
  }
  name.clear();
  return -1;
}

// Where the file system's names are too short for the target's own
// temporary names: the short ones from then on. False where they are short
// already.
bool OutputFile::shorten_prefix() {
  const std::string short_prefix = temporary_prefix({});
  if (prefix_ == short_prefix) return false;
  prefix_ = short_prefix;
  return true;
}

// `name` in the target's directory, as the calls on `dir_` take it.
std::string OutputFile::in_dir(const std::string& name) const {
  return dir_ == AT_FDCWD ? dir_path_ + "/" + name : name;
}

OutputFile::~OutputFile() {
  close_and_remove();
  if (dir_ >= 0) ::close(dir_);
}

void OutputFile::close_and_remove() {
  remove_temporary();
  if (fd_ >= 0) ::close(fd_);  // a file without a name goes with it
  fd_ = -1;
  release_lock();
}

void OutputFile::release_lock() {
  if (lock_fd_ >= 0) ::close(lock_fd_);
  lock_fd_ = -1;
}

void OutputFile::write_failed(FatalError&& failure) {
  if (!hold_faults_) throw std::move(failure);
  held_ = std::make_unique<FatalError>(std::move(failure));
  discarding_ = true;
  close_and_remove();  // the space it took is given back at once
}

// Removes the named temporary file, if its name still holds the file this
// run made. One that cannot be removed is emptied, to give its space back,
// and named in the report of the run's end.
void OutputFile::remove_temporary() {
  if (temp_.empty()) return;
  HeldSignals held;
  struct stat st;
  const std::string temp = in_dir(temp_);
  int err = ::fstatat(dir_, temp.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
  const bool ours = err == 0 && st.st_dev == temp_dev_ && st.st_ino == temp_ino_;
  if (ours && ::unlinkat(dir_, temp.c_str(), 0) != 0) err = errno;
  // Gone already (ENOENT), removed, or the name now holds another
  // process's file (err 0, not ours): nothing of this run's is left there.
  if (err != 0 && err != ENOENT) {
    std::int64_t size = ours ? st.st_size : -1;
    int fd = fd_;
    if (fd < 0) fd = ::openat(dir_, temp.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat now;
    if (fd >= 0 && ::fstat(fd, &now) == 0 && now.st_dev == temp_dev_ && now.st_ino == temp_ino_ &&
        ::ftruncate(fd, 0) == 0)
      size = 0;
    if (fd >= 0 && fd != fd_) ::close(fd);
    g_leftovers.push_back("the temporary file " + quoted(dir_path_ + "/" + temp_) +
                          (size >= 0 ? " (" + counted(size, "byte") + ")" : std::string()) +
                          " could not be removed (" + errno_text(err) + "); remove it by hand");
  }
  forget_temporary(slot_);
  slot_ = -1;
  temp_.clear();
}

void OutputFile::fail(Where where, const std::string& cause) const {
  throw FatalError(where, subject(), 0, cause);
}

void OutputFile::wrote(std::size_t bytes) {
  if (progress_ != nullptr) progress_->add(bytes);
}

std::string OutputFile::subject() const {
  return (merged_ ? "output file " : "file ") + quoted(name_);
}

void OutputFile::commit(Where where) {
  settle(where);
  place(where);
}

void OutputFile::settle(Where where) {
  flush(where);
  if (held_ != nullptr) throw FatalError(*held_);
  if (!start_.empty() && !in_place_) {
    ssize_t n;
    do {
      n = ::pwrite(fd_, start_.data(), start_.size(), 0);
    } while (n < 0 && errno == EINTR);
    if (n != static_cast<ssize_t>(start_.size())) {
      const int err = n < 0 ? errno : EIO;
      close_and_remove();
      fail(where, "write failed: " + errno_text(err));
    }
  }
  trim_to_written(where);
  if (!in_place_ && replaces_) copy_permissions(fd_, dir_path_ + "/" + base_, replaced_);
  // Data on the disk before the name: EINVAL for a pipe or terminal,
  // which hold nothing to sync.
  if (sync_ && ::fsync(fd_) != 0 && errno != EINVAL) {
    const int err = errno;
    close_and_remove();
    fail(where, "write failed: " + errno_text(err));
  }
  if (in_place_) {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) fail(where, "write failed: " + errno_text(errno));
    return;
  }
  name_and_close(where);
}

// The file removed, and the failure `what` (and the error `err`) reported.
void OutputFile::give_up(Where where, int err, const char* what) {
  close_and_remove();
  fail(where, what + errno_text(err));
}

// Names the file (a file without a name gets a temporary one) and closes
// it, keeping the lock that marks it as a live run's.
void OutputFile::name_and_close(Where where) {
  if (unnamed_) {
    HeldSignals held;
    // Locked before it has a name: no other run's cleanup takes it for a
    // leftover (nothing can reach a file without a name before).
    lock_temporary(fd_);
    char proc[64];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd_);
    int err = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
      temp_ = temporary_name(prefix_);
      err = ::linkat(AT_FDCWD, proc, dir_, temp_.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
      if (err == ENAMETOOLONG && shorten_prefix()) continue;
      if (err != EEXIST) break;
    }
    if (err != 0) {
      temp_.clear();
      give_up(where, err, "cannot replace the file: ");
    }
    struct stat st;
    ::fstat(fd_, &st);
    temp_dev_ = st.st_dev;
    temp_ino_ = st.st_ino;
    slot_ = register_temporary(dir_, temp_, dir_path_ + "/" + temp_, st.st_dev, st.st_ino);
    unnamed_ = false;
  }
  // The lock that marks the named file as a live run's is held, through a
  // second descriptor, until it has been renamed: a run killed before
  // that leaves it unlocked, for the next run to remove.
  lock_fd_ = with_descriptor([&] { return ::fcntl(fd_, F_DUPFD_CLOEXEC, 0); });
  if (::close(fd_) != 0) {
    const int err = errno;
    fd_ = -1;
    give_up(where, err, "write failed: ");
  }
  fd_ = -1;
}

// Renames the settled file over the target.
void OutputFile::place(Where where) {
  if (in_place_) return;
  {
    // A signal now finds either the temporary file still registered or the
    // file in its place, never a half-done replacement.
    HeldSignals held;
    // Another file put at the temporary name meanwhile is not this run's
    // merge: it is put nowhere, and left where it is.
    struct stat st;
    if (::fstatat(dir_, in_dir(temp_).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        st.st_dev != temp_dev_ || st.st_ino != temp_ino_) {
      close_and_remove();
      fail(where, "cannot replace the file: its temporary file " + quoted(dir_path_ + "/" + temp_) +
                      " no longer holds this run's file (something else was put there); nothing "
                      "was replaced");
    }
    if (::renameat(dir_, in_dir(temp_).c_str(), dir_, in_dir(base_).c_str()) != 0)
      give_up(where, errno, "cannot replace the file: ");
    forget_temporary(slot_);
    slot_ = -1;
    temp_.clear();
    if (merged_) note_committed(name_);
  }
  release_lock();
  if (sync_ && ::fsync(dir_) != 0)
    fail(where, "the merged file is in place, but its directory entry could not be synced: " +
                    errno_text(errno));
}

std::string leftover_note() {
  std::string note;
  for (const std::string& s : g_leftovers) {
    if (!note.empty()) note += "; ";
    note += s;
  }
  return note;
}

}  // namespace wfmerge
