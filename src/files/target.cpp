#include "files/target.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>

#include "files/input_file.h"

namespace wfmerge {

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// `name` with its chain of symbolic links followed to the file that is
// written: an existing file that is no link, or the missing file a dangling
// link names. Returns false with errno ELOOP for a loop or an overlong chain.
bool follow_links(const std::string& name, std::string& target) {
  target = name;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(target.c_str(), buf, sizeof buf - 1);
    if (n <= 0) return true;  // opening what it names reports what is wrong
    const std::string link(buf, static_cast<std::size_t>(n));
    target = link[0] == '/' ? link : directory_of(target) + "/" + link;
  }
  errno = ELOOP;
  return false;
}

namespace {

#if WFMERGE_HAVE_O_PATH && WFMERGE_HAVE_PROC_SELF
// The path of the file that `fd` was opened on, as the system resolved it.
bool path_of(int fd, std::string& path) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char buf[PATH_MAX];
  const ssize_t n = ::readlink(link, buf, sizeof buf - 1);
  if (n <= 0 || buf[0] != '/') return false;
  path.assign(buf, static_cast<std::size_t>(n));
  return true;
}
#else
// The path of the file `name` leads to, as realpath() resolves it, where
// that is still the file `st` describes.
bool real_path_of(const std::string& name, const struct stat& st, std::string& path) {
  char buf[PATH_MAX];
  struct stat now;
  if (::realpath(name.c_str(), buf) == nullptr || ::stat(buf, &now) != 0 ||
      now.st_dev != st.st_dev || now.st_ino != st.st_ino)
    return false;
  path = buf;
  return true;
}
#endif

}  // namespace

bool is_link(const std::string& name) {
  struct stat st;
  return ::lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// `name` resolved by the system, links and all, into `st` and the path of
// the regular file it leads to (`path` empty for anything else). Returns
// false with errno set when the system refuses the walk or finds nothing
// (ENOENT for a missing file, a dangling link's target included: the walk
// through the link itself was allowed).
bool resolve(const std::string& name, struct stat& st, std::string& path) {
  path.clear();
#if WFMERGE_HAVE_O_PATH && WFMERGE_HAVE_PROC_SELF
  // One walk: the file found is the one whose path /proc gives.
  const int probe = with_descriptor([&] { return ::open(name.c_str(), O_PATH | O_CLOEXEC); });
  if (probe < 0) return false;
  const bool ok = ::fstat(probe, &st) == 0;
  const int err = errno;
  // A name that is no link is its own path, kept as given. Otherwise the
  // path comes from the system, or where /proc cannot say, from following
  // the links by hand: the walk itself has just been allowed.
  if (ok && S_ISREG(st.st_mode)) {
    if (!is_link(name) || (!path_of(probe, path) && !follow_links(name, path))) path = name;
  }
  ::close(probe);
  errno = err;
  return ok;
#else
  // stat() walks the name as open() would; realpath() then names the file
  // it found, or where the file was replaced between the two, the links
  // are followed by hand.
  if (::stat(name.c_str(), &st) != 0) return false;
  if (S_ISREG(st.st_mode)) {
    if (!is_link(name) || (!real_path_of(name, st, path) && !follow_links(name, path))) path = name;
  }
  return true;
#endif
}

// The console descriptor (standard output, then standard error) that has
// the file `st` open, where that is a file, a pipe, a socket or a
// terminal; -1 for none.
int console_descriptor(const struct stat& st) {
  for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    struct stat console;
    if (::fstat(fd, &console) != 0 || console.st_dev != st.st_dev || console.st_ino != st.st_ino)
      continue;
    const mode_t type = console.st_mode & S_IFMT;
    if (type == S_IFREG || type == S_IFIFO || type == S_IFSOCK || ::isatty(fd) == 1) return fd;
  }
  return -1;
}

namespace {

// Whether the process may rename over files of other users in a sticky
// directory (the capability to override file ownership).
bool may_override_ownership() {
#if !WFMERGE_HAVE_PROC_SELF
  return ::geteuid() == 0;
#else
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return ::geteuid() == 0;
  char line[256];
  bool found = false, able = false;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    unsigned long long caps = 0;
    if (std::sscanf(line, "CapEff: %llx", &caps) == 1) {
      found = true;
      able = (caps >> 3 & 1) != 0;  // CAP_FOWNER
      break;
    }
  }
  std::fclose(f);
  return found ? able : ::geteuid() == 0;
#endif
}

}  // namespace

void check_replaceable(std::string_view name_view, Where where) {
  const std::string name(name_view);
  struct stat st;
  std::string target;
  // Missing, refused or not a regular file: opening it says what is wrong.
  if (!resolve(name, st, target) || !S_ISREG(st.st_mode)) return;
  if (is_link(name) && console_descriptor(st) >= 0) return;  // written in place
  const std::string dir = directory_of(target);
  struct stat ds;
  if (::stat(dir.c_str(), &ds) != 0 || (ds.st_mode & S_ISVTX) == 0) return;
  const uid_t me = ::geteuid();
  if (st.st_uid == me || ds.st_uid == me || may_override_ownership()) return;
  throw FatalError(where, "output file " + quoted(name), 0,
                   "cannot be replaced: it belongs to another user, and in its directory " +
                       quoted(dir) +
                       ", which is sticky, only the file's owner may replace it; remove it "
                       "(as its owner) or merge in another directory");
}

std::string written_in_place(const std::string& name) {
  // A name that is no link is looked up once: what it names is itself.
  struct stat st;
  if (::lstat(name.c_str(), &st) != 0) return {};
  if (S_ISLNK(st.st_mode)) {
    if (::stat(name.c_str(), &st) != 0) return {};
    if (console_descriptor(st) >= 0) return "it leads to the console's own stream";
  }
  if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) return {};
  const char* kind = S_ISFIFO(st.st_mode)   ? "a FIFO"
                     : S_ISSOCK(st.st_mode) ? "a socket"
                     : S_ISCHR(st.st_mode)  ? "a character device"
                     : S_ISBLK(st.st_mode)  ? "a block device"
                                            : "no regular file";
  return std::string("it is ") + kind + ", written in place";
}

namespace {

// The file `name` would write: the regular file it leads to, or for a name
// that does not exist (a dangling link's target included), that name.
// False with errno set where the walk itself is refused.
bool written_file(const std::string& name, std::string& target, struct stat& st, bool& exists) {
  exists = resolve(name, st, target);
  if (exists) return true;
  if (errno != ENOENT) return false;
  if (!is_link(name)) {
    target = name;
    return true;
  }
  return follow_links(name, target);
}

}  // namespace

std::string why_not_writable(std::string_view name_view) {
  const std::string name(name_view);
  std::string target;
  struct stat st;
  bool exists = false;
  if (!written_file(name, target, st, exists))
    return "cannot open for writing: " + errno_text(errno);
  if (exists && S_ISDIR(st.st_mode)) return "cannot open for writing: " + errno_text(EISDIR);
  if (exists && !S_ISREG(st.st_mode)) return {};  // written in place, opened at the end
  if (exists && console_descriptor(st) >= 0 && is_link(name)) return {};
  if (exists && ::access(target.c_str(), W_OK) != 0)
    return "cannot open for writing: " + errno_text(errno);
  const std::string dir = directory_of(target);
  struct stat ds;
  if (::stat(dir.c_str(), &ds) != 0) return "cannot open for writing: " + errno_text(errno);
  if (!S_ISDIR(ds.st_mode)) return "cannot open for writing: " + errno_text(ENOTDIR);
  if (::access(dir.c_str(), W_OK | X_OK) != 0)
    return "cannot create a temporary file in the directory " + quoted(dir) + " (" +
           errno_text(errno) +
           "); the directory must be writable for the file to be replaced safely";
  try {
    check_replaceable(name, {"target", 0});
  } catch (const FatalError&) {
    return "cannot be replaced: it belongs to another user, and its directory " + quoted(dir) +
           " is sticky";
  }
  return {};
}

namespace {

// Where a name leads as a file to write: an existing file by its device
// and inode, a missing one by the name it would be made under.
struct WrittenAs {
  bool ok = false;  // false: the walk itself was refused
  bool exists = false;
  struct stat st {};
  std::string target;
  static WrittenAs of(const std::string& name) {
    WrittenAs w;
    w.ok = written_file(name, w.target, w.st, w.exists);
    return w;
  }
};

// Two missing files are the same where they have the same name in the same
// directory.
bool same_missing(const WrittenAs& a, const WrittenAs& b) {
  if (base_of(a.target) != base_of(b.target)) return false;
  struct stat da, db;
  return ::stat(directory_of(a.target).c_str(), &da) == 0 &&
         ::stat(directory_of(b.target).c_str(), &db) == 0 && da.st_dev == db.st_dev &&
         da.st_ino == db.st_ino;
}

}  // namespace

bool same_output(const std::string& a, const std::string& b) {
  if (a == b) return true;
  const WrittenAs wa = WrittenAs::of(a), wb = WrittenAs::of(b);
  if (!wa.ok || !wb.ok) return false;
  if (wa.exists && wb.exists) return wa.st.st_dev == wb.st.st_dev && wa.st.st_ino == wb.st.st_ino;
  if (wa.exists || wb.exists) return false;
  return same_missing(wa, wb);
}

bool is_directory(const std::string& name) {
  struct stat st;
  return !name.empty() && ::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool leads_somewhere(const std::string& name) {
  struct stat st;
  return ::stat(name.c_str(), &st) == 0;
}

bool is_other_than_directory(const std::string& name) {
  struct stat st;
  return ::stat(name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool leads_to_descriptor(const std::string& name, int fd) {
  struct stat st, open;
  return ::stat(name.c_str(), &st) == 0 && ::fstat(fd, &open) == 0 && st.st_dev == open.st_dev &&
         st.st_ino == open.st_ino;
}

std::string leading_bytes(const std::string& name, std::size_t count) {
  const int fd = with_descriptor(
      [&] { return ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); });
  if (fd < 0) return {};
  std::string bytes;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    bytes.resize(count);
    const ssize_t n = ::pread(fd, bytes.data(), count, 0);
    bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  }
  ::close(fd);
  return bytes;
}

std::size_t input_named_as(const std::string& output, std::span<const std::string> inputs) {
  const WrittenAs out = WrittenAs::of(output);
  if (!out.ok) return 0;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (inputs[i] == output) return i + 1;
    // One stat for an input that exists, as nearly every one does.
    struct stat st;
    if (::stat(inputs[i].c_str(), &st) == 0) {
      if (out.exists && st.st_dev == out.st.st_dev && st.st_ino == out.st.st_ino) return i + 1;
      continue;
    }
    if (errno != ENOENT || out.exists) continue;
    const WrittenAs in = WrittenAs::of(inputs[i]);
    if (in.ok && !in.exists && same_missing(in, out)) return i + 1;
  }
  return 0;
}

}  // namespace wfmerge
