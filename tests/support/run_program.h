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
  int stdout_fd = -1;            // Given: this descriptor becomes standard output
  int stderr_fd = -1;            // when set, standard error goes here, not captured
  std::vector<std::string> env;  // extra NAME=VALUE entries
  long long address_space = 0;   // RLIMIT_AS in bytes; 0 leaves it alone
  long long file_size = 0;       // RLIMIT_FSIZE in bytes; 0 leaves it alone
  long long open_files = 0;      // RLIMIT_NOFILE; 0 leaves it alone
  bool unprivileged = false;     // run as nobody when the tests run as root
  std::vector<int> ignored;      // signals ignored when the program starts (as under nohup)
};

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

// Starts the program until it is caught with a file whose name begins with
// `prefix` in `dir` (its unfinished output), then calls `caught` with the
// process id and finishes it. A run that ends before it is caught is run
// again, up to `attempts` times; nullopt when none was caught.
std::optional<RunResult> run_caught(const std::string& program,
                                    const std::vector<std::string>& args, const std::string& dir,
                                    const std::string& prefix,
                                    const std::function<void(pid_t)>& caught,
                                    const RunOptions& options = {}, int attempts = 20);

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

// Runs `program` with `args` in `dir`. Standard input is /dev/null.
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::string& dir, const RunOptions& options = {});

}  // namespace wftest
