// Test support: runs a program in a directory and collects what it printed.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace wftest {

struct RunResult {
  int status = -1;  // exit status, or 128 + signal number
  std::string out;  // standard output
  std::string err;  // standard error
};

struct RunOptions {
  enum class Stdout { Captured, Closed, BrokenPipe, Given };
  Stdout stdout_mode = Stdout::Captured;
  int stdout_fd = -1;             // Given: this descriptor becomes standard output
  int stderr_fd = -1;             // when set, standard error goes here, not captured
  std::vector<std::string> env;   // extra NAME=VALUE entries
  long long address_space = 0;    // RLIMIT_AS in bytes; 0 leaves it alone
  long long file_size = 0;        // RLIMIT_FSIZE in bytes; 0 leaves it alone
  long long open_files = 0;       // RLIMIT_NOFILE; 0 leaves it alone
  long long open_files_hard = 0;  // its hard limit, when above open_files; 0: the same
  int inherited = 0;              // descriptors left open for the program, from 3 up
  bool unprivileged = false;      // run as nobody when the tests run as root
  std::vector<int> ignored;       // signals ignored when the program starts (as under nohup)
};

// Every run below starts `program`, or the program that the environment
// variable WFTEST_PROGRAM names, so that a suite can be run against another
// build of it.

// A program started and not yet waited for.
struct Started {
  pid_t pid = -1;
  std::string capture;  // directory holding its stdout and stderr
};

Started start_program(const std::string& program, const std::vector<std::string>& args,
                      const std::string& dir, const RunOptions& options = {});
RunResult finish_program(const Started& started);

// Whether a started program has ended (it can still be finished).
bool has_ended(const Started& started);

// `options` with the call watcher (support/watch_calls.cpp) preloaded and
// the extra environment entries `env` (WFTEST_... settings).
RunOptions watched(RunOptions options, const std::vector<std::string>& env);

// Starts the program with the call watcher preloaded, to stop at
// `pause_at` (see watch_calls.cpp); once it has stopped, calls `paused` with
// its process id, lets it go on and finishes it. nullopt when it ended
// without stopping.
std::optional<RunResult> run_paused(const std::string& program,
                                    const std::vector<std::string>& args, const std::string& dir,
                                    const std::string& pause_at,
                                    const std::function<void(pid_t)>& paused,
                                    const RunOptions& options = {});

// A program whose standard output is a pipe of one page with only `room`
// bytes free when it starts: it blocks on the first console line that does
// not fit, until the pipe is drained.
struct HeldConsole {
  Started started;
  int read_fd = -1;
  std::string filler;  // what the pipe held before the program wrote
};
HeldConsole start_with_console_room(const std::string& program,
                                    const std::vector<std::string>& args, const std::string& dir,
                                    std::size_t room);
// Waits (up to a minute) until the program has filled the pipe.
bool wait_until_console_full(const HeldConsole& held);
// Drains the pipe to its end and finishes the program; `out` holds what the
// program wrote to the pipe.
RunResult drain_and_finish(HeldConsole& held);

// Whether the suite runs on the sequential pass (WFMERGE_SEQUENTIAL=1).
bool sequential_run();

// Whether this build makes its output without a name until the commit
// (Linux's O_TMPFILE, named through /proc). Elsewhere, and in the portable
// build, the output has a temporary name beside its target from the start.
constexpr bool unnamed_files() {
  return WFMERGE_HAVE_O_TMPFILE && WFMERGE_HAVE_PROC_SELF;
}

// Runs `program` with `args` in `dir`. Standard input is /dev/null.
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::string& dir, const RunOptions& options = {});

}  // namespace wftest
