#include "files/signals.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/fatal.h"

namespace wfmerge {

namespace {

// A line stands on the terminal that a message must erase first.
volatile sig_atomic_t g_line_shown = 0;

// The named temporary files not yet removed or put in place, and the last
// output put in place, in plain buffers that a handler may read. They
// change only with the handled signals held back.
struct Slot {
  int dir;
  dev_t dev;
  ino_t ino;
  char name[NAME_MAX + 1];
  char shown[PATH_MAX];
  volatile sig_atomic_t used;
};
// A merged file of every kind of a block set at once, the summary beside.
constexpr int kSlots = 8;
Slot g_slots[kSlots];
// The merged files put in place, in order.
constexpr int kMostCommitted = 8;
char g_committed[kMostCommitted][PATH_MAX];
// The earlier run's file that register_stale() named.
char g_stale[PATH_MAX];
dev_t g_stale_dev;
ino_t g_stale_ino;
volatile sig_atomic_t g_has_stale = 0;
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

void say(const char* text) {
  [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, text, std::strlen(text));
}

// Removes the file of a slot if its name still holds it: a name that
// another process has filled in the meantime is left alone.
bool remove_slot(const Slot& s) {
  struct stat st;
  if (::fstatat(s.dir, s.name, &st, AT_SYMLINK_NOFOLLOW) != 0) return true;  // gone
  if (st.st_dev != s.dev || st.st_ino != s.ino) return true;                 // not ours
  return ::unlinkat(s.dir, s.name, 0) == 0;
}

// Removes the earlier run's file, if its name still holds it.
void remove_stale_file() {
  if (g_has_stale == 0) return;
  struct stat st;
  if (::lstat(g_stale, &st) == 0 && st.st_dev == g_stale_dev && st.st_ino == g_stale_ino)
    ::unlink(g_stale);
  g_has_stale = 0;
}

// The name of a signal that a fault of the program itself raises, or null
// for one that is never a fault.
const char* crash_name(int sig) {
  switch (sig) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGILL:
      return "SIGILL";
    case SIGFPE:
      return "SIGFPE";
    case SIGABRT:
      return "SIGABRT";
    case SIGTRAP:
      return "SIGTRAP";
    case SIGSYS:
      return "SIGSYS";
    default:
      return nullptr;
  }
}

// Whether a signal was sent by another process (kill, sigqueue), not raised
// by the system for a fault of this one or by this process itself (abort).
bool sent_from_outside(const siginfo_t* info) {
  return info != nullptr && info->si_code <= 0 && info->si_pid != ::getpid();
}

void on_signal(int sig, siginfo_t* info, void*) {
  remove_stale_file();
  bool removed = false;
  for (Slot& s : g_slots) {
    if (s.used == 0) continue;
    removed = true;
    if (remove_slot(s)) continue;
    say(g_line_shown != 0 ? "\r\033[K" : "");
    say("wfmerge: the temporary file \"");
    say(s.shown);
    say("\" could not be removed; remove it by hand\n");
  }
  // The message begins on a line of its own.
  say(g_line_shown != 0 ? "\r\033[K" : "");
  // A fault of the program is no interruption: it is named for a report.
  const char* crash = sent_from_outside(info) ? nullptr : crash_name(sig);
  if (crash != nullptr) {
    say("wfmerge: internal error: the program crashed (");
    say(crash);
    say(")");
  } else {
    say("wfmerge: interrupted by a signal");
  }
  if (g_has_committed != 0 && !removed) {
    say(g_has_committed == 1 ? " after the merged file was put in place as \""
                             : " after the merged files were put in place as \"");
    for (int i = 0; i < g_has_committed; ++i) {
      if (i > 0) say("\", \"");
      say(g_committed[i]);
    }
    say("\"\n");
  } else {
    say("; no output file was replaced\n");
  }
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

}  // namespace

HeldSignals::HeldSignals() {
  // A fault of the program itself cannot wait: blocked, it would end the
  // process at once, with no handler to take back what the run made.
  sigset_t block = handled_set();
  for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS}) sigdelset(&block, sig);
  ::sigprocmask(SIG_BLOCK, &block, &previous_);
}

HeldSignals::~HeldSignals() {
  ::sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

int register_temporary(int dir, const std::string& name, const std::string& shown, dev_t dev,
                       ino_t ino) {
  if (name.size() > NAME_MAX) return -1;
  for (int i = 0; i < kSlots; ++i) {
    Slot& s = g_slots[i];
    if (s.used != 0) continue;
    s.dir = dir;
    s.dev = dev;
    s.ino = ino;
    std::memcpy(s.name, name.c_str(), name.size() + 1);
    const std::size_t n = shown.size() < PATH_MAX ? shown.size() : PATH_MAX - 1;
    std::memcpy(s.shown, shown.data(), n);
    s.shown[n] = '\0';
    s.used = 1;
    return i;
  }
  return -1;
}

void forget_temporary(int slot) {
  if (slot >= 0) g_slots[slot].used = 0;
}

void register_stale(const std::string& path, dev_t dev, ino_t ino) {
  if (path.size() >= PATH_MAX) return;
  HeldSignals held;
  std::memcpy(g_stale, path.c_str(), path.size() + 1);
  g_stale_dev = dev;
  g_stale_ino = ino;
  g_has_stale = 1;
}

void remove_stale() {
  HeldSignals held;
  remove_stale_file();
}

void forget_stale() {
  g_has_stale = 0;
}

std::vector<std::string> committed_outputs() {
  std::vector<std::string> names;
  for (int i = 0; i < g_has_committed; ++i) names.emplace_back(g_committed[i]);
  return names;
}

std::string placed_note() {
  const std::vector<std::string> names = committed_outputs();
  if (names.empty()) return {};
  std::string note = names.size() == 1 ? "the merged file was already put in place as "
                                       : "the merged files were already put in place as ";
  for (std::size_t i = 0; i < names.size(); ++i) note += (i > 0 ? ", " : "") + quoted(names[i]);
  return note;
}

void note_line_shown(bool shown) {
  g_line_shown = shown ? 1 : 0;
}

void note_committed(const std::string& name) {
  if (name.size() >= PATH_MAX || g_has_committed >= kMostCommitted) return;
  HeldSignals held;
  std::memcpy(g_committed[g_has_committed], name.c_str(), name.size() + 1);
  g_has_committed = g_has_committed + 1;
}

void install_signal_handlers() {
  // A vanished reader makes write() fail with EPIPE, a file-size limit
  // with EFBIG; both are reported as write failures.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  struct sigaction sa {};
  sa.sa_sigaction = on_signal;
  sa.sa_flags = SA_SIGINFO;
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

}  // namespace wfmerge
