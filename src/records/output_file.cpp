#include "records/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

OutputFile::OutputFile(std::string_view name, Where where, Progress* progress)
    : RecordSink(-1, false), name_(name), progress_(progress) {
  if (!follow_links(name_, target_)) fail(where, "cannot open for writing: " + errno_text(errno));
  struct stat st;
  const bool exists = ::stat(target_.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) fail(where, "cannot open for writing: " + errno_text(EISDIR));
  if (exists && !S_ISREG(st.st_mode)) {
    // A FIFO, a terminal or a device holds no file to keep: written in place.
    const int fd = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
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
}

OutputFile::~OutputFile() {
  if (fd_ < 0) return;
  ::close(fd_);
  remove_temporary();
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
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) {
    const int err = errno;
    remove_temporary();
    fail(where, "write failed: " + errno_text(err));
  }
  if (temp_.empty()) return;  // written in place
  // A signal now finds either the temporary file still registered or the
  // file in its place, never a half-done replacement.
  HeldSignals held;
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp_.c_str());
    release_slot(slot_);
    temp_.clear();
    fail(where, "cannot replace the file: " + errno_text(err));
  }
  release_slot(slot_);
  temp_.clear();
  if (name_.size() < PATH_MAX) {
    std::memcpy(g_committed, name_.c_str(), name_.size() + 1);
    g_has_committed = 1;
  }
}

}  // namespace wfmerge
