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

// The unfinished temporary files, in plain buffers that a signal handler
// may read. A slot is filled and cleared with the handled signals held back.
struct Slot {
  char path[PATH_MAX];
  volatile sig_atomic_t used;
};
constexpr int kSlots = 4;
Slot g_slots[kSlots];

const int kHandled[] = {SIGINT, SIGTERM, SIGHUP};

class HeldSignals {
 public:
  HeldSignals() {
    sigset_t block;
    sigemptyset(&block);
    for (int sig : kHandled) sigaddset(&block, sig);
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

void on_signal(int sig) {
  for (Slot& s : g_slots)
    if (s.used != 0) ::unlink(s.path);
  static const char msg[] = "wfmerge: interrupted by a signal; no output file was replaced\n";
  [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, msg, sizeof msg - 1);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

}  // namespace

void install_signal_handlers() {
  // A vanished reader makes write() fail with EPIPE, which is reported.
  ::signal(SIGPIPE, SIG_IGN);
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  for (int sig : kHandled) sigaddset(&sa.sa_mask, sig);
  for (int sig : kHandled) ::sigaction(sig, &sa, nullptr);
}

OutputFile::OutputFile(std::string_view name, Where where, Progress* progress)
    : RecordSink(-1, false), name_(name), progress_(progress) {
  temp_ = name_ + ".wfmerge-XXXXXX";
  int fd, err;
  {
    // A signal finds the temporary file registered from the moment it exists.
    HeldSignals held;
    fd = ::mkostemp(temp_.data(), O_CLOEXEC);
    err = errno;
    if (fd >= 0) slot_ = register_temp(temp_);
  }
  if (fd < 0) throw FatalError(where, subject(), 0, "cannot create: " + errno_text(err));
  // mkstemp creates the file private; give it the mode an ordinary create has.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  fd_ = fd;
}

OutputFile::~OutputFile() {
  if (fd_ < 0) return;
  ::close(fd_);
  HeldSignals held;
  ::unlink(temp_.c_str());
  release_slot(slot_);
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
    HeldSignals held;
    ::unlink(temp_.c_str());
    release_slot(slot_);
    throw FatalError(where, subject(), 0, "write failed: " + errno_text(err));
  }
  // A signal now finds either the temporary file still registered or the
  // file in its place, never a half-done replacement.
  HeldSignals held;
  if (::rename(temp_.c_str(), name_.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp_.c_str());
    release_slot(slot_);
    throw FatalError(where, subject(), 0, "cannot replace the file: " + errno_text(err));
  }
  release_slot(slot_);
}

}  // namespace wfmerge
