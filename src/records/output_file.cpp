#include "records/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace wfmerge {

namespace {

// ------------------------------------------------------------ signals

// The unfinished temporary files, and the last output put in place, in plain
// buffers that a signal handler may read. They change only with the handled
// signals held back.
struct Slot {
  char path[PATH_MAX];
  volatile sig_atomic_t used;
};
constexpr int kSlots = 4;
Slot g_slots[kSlots];
char g_committed[PATH_MAX];
volatile sig_atomic_t g_has_committed = 0;

// Every signal whose default action ends the process and that can be
// caught; SIGPIPE and SIGXFSZ are ignored instead (install_signal_handlers).
// Under the sanitizers the signals of a fault in the program itself are left
// to the sanitizer's report.
const int kHandled[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGTERM, SIGUSR1,   SIGUSR2, SIGALRM,
    SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,   SIGSTKFLT, SIGPWR,
#if !defined(__SANITIZE_ADDRESS__) && !defined(WFMERGE_SANITIZED)
    SIGILL,    SIGTRAP, SIGABRT, SIGBUS,  SIGFPE,    SIGSEGV, SIGSYS,
#endif
};

sigset_t handled_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kHandled) sigaddset(&set, sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&set, sig);
  return set;
}

class HeldSignals {
 public:
  HeldSignals() {
    const sigset_t block = handled_set();
    ::sigprocmask(SIG_BLOCK, &block, &previous_);
  }
  ~HeldSignals() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

 private:
  sigset_t previous_;
};

// Call with the signals held. Returns the slot, or -1 when none is free or
// the path does not fit (the file is then still removed on a failure, only
// not on a signal).
int register_temp(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kSlots; ++i) {
    if (g_slots[i].used != 0) continue;
    std::memcpy(g_slots[i].path, path.c_str(), path.size() + 1);
    g_slots[i].used = 1;
    return i;
  }
  return -1;
}

void release_slot(int slot) {
  if (slot >= 0) g_slots[slot].used = 0;
}

void say(const char* text) {
  [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, text, std::strlen(text));
}

void on_signal(int sig) {
  bool removed = false;
  for (Slot& s : g_slots) {
    if (s.used == 0) continue;
    ::unlink(s.path);
    removed = true;
  }
  // The message begins on a line of its own.
  say(progress_line_shown() ? "\r\033[K" : "");
  if (g_has_committed != 0 && !removed) {
    say("wfmerge: interrupted by a signal after the merged file was put in place as \"");
    say(g_committed);
    say("\"\n");
  } else {
    say("wfmerge: interrupted by a signal; no output file was replaced\n");
  }
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// ------------------------------------------------------------ the target

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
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
    if (n < 0) return true;  // the open below reports what is wrong
    const std::string link(buf, static_cast<std::size_t>(n));
    target = link[0] == '/' ? link : directory_of(target) + "/" + link;
  }
  errno = ELOOP;
  return false;
}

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

// `name` resolved by the system, links and all, into `st` and the path of
// the regular file it leads to (`path` empty for anything else). Returns
// false with errno set when the system refuses the walk or finds nothing.
bool resolve(const std::string& name, struct stat& st, std::string& path) {
  const int probe = ::open(name.c_str(), O_PATH | O_CLOEXEC);
  if (probe < 0) return false;
  path.clear();
  const bool ok = ::fstat(probe, &st) == 0;
  const int err = errno;
  // A name that is no link is its own path, kept as given. Otherwise the
  // path comes from the system, or where /proc cannot say, from following
  // the links by hand: the walk itself has just been allowed.
  struct stat link;
  if (ok && S_ISREG(st.st_mode)) {
    const bool is_link = ::lstat(name.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
    if (!is_link || (!path_of(probe, path) && !follow_links(name, path))) path = name;
  }
  ::close(probe);
  errno = err;
  return ok;
}

// Whether the process may rename over files of other users in a sticky
// directory (the capability to override file ownership).
bool may_override_ownership() {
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
}

}  // namespace

void install_signal_handlers() {
  // A vanished reader makes write() fail with EPIPE, a file-size limit
  // with EFBIG; both are reported as write failures.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sa.sa_mask = handled_set();
  // A signal that the caller had ignored (nohup, a background job of a
  // shell without job control) stays ignored: the caller asked for it.
  const auto handle = [&sa](int sig) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) return;
    ::sigaction(sig, &sa, nullptr);
  };
  for (int sig : kHandled) handle(sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) handle(sig);
}

OutputFile::OutputFile(std::string_view name, Where where, Progress* progress, OutputPlan plan)
    : RecordSink(-1, false), name_(name), progress_(progress), hold_faults_(plan.hold_faults) {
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
  bool exists = resolve(name_, st, target_);
  if (!exists && errno != ENOENT) fail(where, "cannot open for writing: " + errno_text(errno));
  if (!exists) {
    struct stat link;
    if (::lstat(name_.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      // A dangling link: its target is created through it, by the system's
      // own walk, and then replaced like any other file.
      const int made = ::open(name_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
      if (made < 0) fail(where, "cannot open for writing: " + errno_text(errno));
      created_target_ = true;
      const bool found = path_of(made, target_) || follow_links(name_, target_);
      ::close(made);
      if (!found) fail(where, "cannot open for writing: " + errno_text(ELOOP));
    } else {
      target_ = name_;
    }
  }
  if (exists && S_ISDIR(st.st_mode)) fail(where, "cannot open for writing: " + errno_text(EISDIR));
  if (exists && !S_ISREG(st.st_mode)) {
    // A FIFO, a terminal or a device holds no file to keep: written in
    // place, through the name as given.
    int fd;
    do {
      fd = ::open(name_.c_str(), O_WRONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) fail(where, "cannot open for writing: " + errno_text(errno));
    fd_ = fd;
    return;
  }
  // Someone who made a result read-only wants it kept.
  if (exists && ::access(target_.c_str(), W_OK) != 0)
    fail(where, "cannot open for writing: " + errno_text(errno));

  temp_ = target_ + ".wfmerge-XXXXXX";
  int fd, err;
  {
    // A signal finds the temporary file registered from the moment it exists.
    HeldSignals held;
    fd = ::mkostemp(temp_.data(), O_CLOEXEC);
    err = errno;
    if (fd >= 0) slot_ = register_temp(temp_);
  }
  if (fd < 0) {
    const std::string dir = directory_of(target_);
    temp_.clear();
    std::string cause = "cannot create a temporary file in the directory " + quoted(dir) + " (" +
                        errno_text(err) + ")";
    if (err == EACCES || err == EPERM || err == EROFS)
      cause += "; the directory must be writable for the file to be replaced safely";
    fail(where, cause);
  }
  fd_ = fd;
  if (exists) {
    // The new file takes the old one's owner, group and permission bits, as
    // far as the process may set them (the owner first: a change of owner
    // may clear set-id bits).
    if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
      [[maybe_unused]] const int ignored = ::fchown(fd, static_cast<uid_t>(-1), st.st_gid);
    }
    ::fchmod(fd, st.st_mode & 07777);
  } else {
    // mkstemp creates the file private; give it the mode a new file gets.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
  }
  reserve_space(where, size);
}

// The file's blocks taken before its first byte is written (its length
// stays 0 until it is written): a merge that cannot fit is refused at once,
// and the file is laid out in one piece. Where the file system cannot
// reserve, the file is written without.
void OutputFile::reserve_space(Where where, std::uint64_t size) {
  if (size == 0) return;
  // Under a file-size limit that the file would pass, its writes meet the
  // limit and report it; space it could never fill is not taken.
  struct rlimit limit;
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      size > limit.rlim_cur)
    return;
  int err = EFBIG;
  if (size <= static_cast<std::uint64_t>(INT64_MAX)) {
    do {
      err = ::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0 ? 0 : errno;
    } while (err == EINTR);
  }
  if (err == 0 || err == EOPNOTSUPP || err == ENOSYS || err == EINVAL) return;
  const std::string bytes = size <= static_cast<std::uint64_t>(INT64_MAX)
                                ? std::to_string(size)
                                : "more than " + std::to_string(INT64_MAX);
  fail(where, "cannot reserve " + bytes + " bytes for it: " + errno_text(err));
}

OutputFile::~OutputFile() {
  close_and_remove();
}

void OutputFile::close_and_remove() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  remove_temporary();
  if (created_target_) ::unlink(target_.c_str());
  created_target_ = false;
}

void OutputFile::write_failed(FatalError&& failure) {
  if (!hold_faults_) throw std::move(failure);
  held_ = std::make_unique<FatalError>(std::move(failure));
  discarding_ = true;
  close_and_remove();  // the space it took is given back at once
}

void OutputFile::remove_temporary() {
  if (temp_.empty()) return;
  HeldSignals held;
  ::unlink(temp_.c_str());
  release_slot(slot_);
  temp_.clear();
}

void OutputFile::fail(Where where, const std::string& cause) const {
  throw FatalError(where, subject(), 0, cause);
}

void OutputFile::wrote(std::size_t bytes) {
  if (progress_ != nullptr) progress_->add(bytes);
}

std::string OutputFile::subject() const {
  return "output file " + quoted(name_);
}

void OutputFile::commit(Where where) {
  flush(where);
  if (held_ != nullptr) throw FatalError(*held_);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) {
    const int err = errno;
    close_and_remove();
    fail(where, "write failed: " + errno_text(err));
  }
  if (temp_.empty()) return;  // written in place
  // A signal now finds either the temporary file still registered or the
  // file in its place, never a half-done replacement.
  HeldSignals held;
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    const int err = errno;
    close_and_remove();
    fail(where, "cannot replace the file: " + errno_text(err));
  }
  release_slot(slot_);
  temp_.clear();
  created_target_ = false;
  if (name_.size() < PATH_MAX) {
    std::memcpy(g_committed, name_.c_str(), name_.size() + 1);
    g_has_committed = 1;
  }
}

void check_replaceable(std::string_view name_view, Where where) {
  const std::string name(name_view);
  struct stat st;
  std::string target;
  // Missing, refused or not a regular file: opening it says what is wrong.
  if (!resolve(name, st, target) || !S_ISREG(st.st_mode)) return;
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

}  // namespace wfmerge
