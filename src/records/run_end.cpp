// Ends of the run: normal end, quiet stop and the fatal reports.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "records/run_end_internal.h"
#include "records/stream_internal.h"

namespace wfmerge {

namespace {

RunEndHook g_hook = nullptr;

// The temporary output file, kept in a plain buffer that a signal handler
// may read.
char g_temp_path[4096];
// on_signal trusts the path only while this is nonzero, so register_output_temp clears it before
// changing the buffer and sets it again last.
volatile sig_atomic_t g_temp_set = 0;

// Common end of every run here. The hook runs after the streams are closed, and if it does return,
// the process still ends. Status 0 leaves through exit, which runs static destructors and atexit
// handlers; a failure leaves through _exit, which skips them.
[[noreturn]] void finish(int status, bool keep_output) {
  close_all_streams(keep_output);
  if (g_hook != nullptr) g_hook(status);
  if (status == 0) std::exit(0);
  ::_exit(status);
}

// A report that cannot be written has nowhere else to go: its failure is
// not reported.
void write_stderr(const std::string& line) {
  write_all(STDERR_FILENO, line.data(), line.size());
}

// Keeps to calls that POSIX allows in a signal handler: no allocation, no stdio. Restoring the
// default action and raising the signal again lets the parent process see a death by that signal,
// not an ordinary exit.
void on_signal(int sig) {
  if (g_temp_set != 0) ::unlink(g_temp_path);
  static const char msg[] = "wfmerge: interrupted by a signal; no output file was replaced\n";
  [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, msg, sizeof msg - 1);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

std::string stream_title(const RecordStream& s) {
  switch (s.kind) {
    case StreamKind::Console:
      return "standard output";
    case StreamKind::Input:
      return "file " + quoted(s.file_name);
    case StreamKind::Output:
      return "output file " + quoted(s.file_name);
  }
  return {};
}

std::string prefix(Where where) {
  return std::string("wfmerge: ") + where.label + ":" + std::to_string(where.line) + ": ";
}

}  // namespace

void install_signal_handlers() {
  // A vanished reader makes write() fail with EPIPE, which is reported.
  ::signal(SIGPIPE, SIG_IGN);
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &sa, nullptr);
}

void register_output_temp(std::string_view path) {
  g_temp_set = 0;
  // The longest path that fits beside its terminator has 4095 characters. With an empty or longer
  // one the flag stays 0 and a signal unlinks nothing.
  if (path.empty() || path.size() >= sizeof g_temp_path) return;
  std::memcpy(g_temp_path, path.data(), path.size());
  g_temp_path[path.size()] = '\0';
  g_temp_set = 1;
}

void set_run_end_hook(RunEndHook hook) {
  g_hook = hook;
}

void quiet_stop() {
  finish(0, true);
}
void normal_end() {
  finish(0, true);
}

void* allocate_array(std::uint64_t bytes, Where where) {
  // calloc may return null for a size of 0, which would look like a refusal.
  const std::uint64_t ask = bytes == 0 ? 1 : bytes;
  void* p = nullptr;
  // Cleared so that an older error is not reported as the reason. If calloc is skipped or leaves
  // errno at 0, ENOMEM stands in.
  errno = 0;
  if (ask <= SIZE_MAX) p = std::calloc(1, static_cast<std::size_t>(ask));
  if (p == nullptr) {
    const int err = errno != 0 ? errno : ENOMEM;
    write_stderr(prefix(where) + "Error allocating " + std::to_string(bytes) +
                 " bytes: " + std::strerror(err) + "\n");
    finish(kFatalStatus, false);
  }
  return p;
}

void release_array(void* storage) {
  std::free(storage);
}

void fatal_overflow() {
  write_stderr(
      "wfmerge: runtime error: Integer overflow when calculating the amount of memory to "
      "allocate\n");
  finish(kFatalStatus, false);
}

void fatal_io(const RecordStream& stream, Where where, std::int64_t record,
              std::string_view cause) {
  std::string line = prefix(where) + stream_title(stream);
  if (record > 0) line += ", record " + std::to_string(record);
  line += ": ";
  line += cause;
  line += "\n";
  // Console lines written so far come before the report.
  close_all_streams(false);
  write_stderr(line);
  // finish closes the streams a second time, so close_all_streams must accept being called again.
  finish(kFatalStatus, false);
}

void fatal_input(std::string_view file_name, Where where, std::string_view problem) {
  close_all_streams(false);
  write_stderr(prefix(where) + "file " + quoted(file_name) + ": " + std::string(problem) + "\n");
  finish(kFatalStatus, false);
}

void fatal_internal(std::string_view what) {
  close_all_streams(false);
  write_stderr("wfmerge: internal error: " + std::string(what) + "\n");
  finish(kFatalStatus, false);
}

// The limit of 60 counts characters of the input, not of the result: an escaped one takes four, so
// the quoted part can reach 242.
std::string quoted(std::string_view text) {
  constexpr std::size_t kShown = 60;
  std::string out = "\"";
  const std::size_t n = text.size() < kShown ? text.size() : kShown;
  for (std::size_t i = 0; i < n; ++i) {
    // Where char is signed, a byte from 0x80 up would be negative and index outside hex. As
    // unsigned, 0xe9 gives 14 and 9, shown as \xe9.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      static const char hex[] = "0123456789abcdef";
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  out += '"';
  if (text.size() > kShown) out += " (" + std::to_string(text.size()) + " characters, cut)";
  return out;
}

}  // namespace wfmerge
