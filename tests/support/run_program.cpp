#include "support/run_program.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "support/temp_dir.h"

extern char** environ;

namespace wftest {

namespace fs = std::filesystem;

namespace {

// Copies of files that a run as nobody must reach (the program, a preloaded
// shim), in a directory of their own that everyone may enter: the build
// tree may lie where nobody can, as under root's home (mode 0700).
class ReachableCopies {
 public:
  ~ReachableCopies() {
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }
  std::string of(const std::string& path) {
    if (dir_.empty()) {
      std::string tmpl = (fs::temp_directory_path() / "wfmerge-reach-XXXXXX").string();
      if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
      ::chmod(tmpl.c_str(), 0755);
      dir_ = tmpl;
    }
    for (const auto& [from, to] : copies_)
      if (from == path) return to;
    const fs::path copy =
        fs::path(dir_) / (std::to_string(count_++) + "-" + fs::path(path).filename().string());
    fs::copy_file(path, copy, fs::copy_options::overwrite_existing);
    ::chmod(copy.c_str(), 0755);
    copies_.emplace_back(path, copy.string());
    return copy.string();
  }

 private:
  std::string dir_;
  int count_ = 0;
  std::vector<std::pair<std::string, std::string>> copies_;
};

// Whether nobody can run the file at `path` from where it is: every
// directory above it must let others search it.
bool reachable_by_others(const std::string& path) {
  for (fs::path p = fs::absolute(path).parent_path(); !p.empty(); p = p.parent_path()) {
    struct stat st;
    if (::stat(p.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) return false;
    if (p == p.root_path()) break;
  }
  return true;
}

std::string reachable(const std::string& path) {
  static ReachableCopies copies;
  return reachable_by_others(path) ? path : copies.of(path);
}

}  // namespace

Started start_program(const std::string& program, const std::vector<std::string>& args,
                      const std::string& dir, const RunOptions& options) {
  Started st;
  st.capture = (fs::temp_directory_path() / "wfmerge-run-XXXXXX").string();
  if (::mkdtemp(st.capture.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  const std::string out_path = st.capture + "/stdout";
  const std::string err_path = st.capture + "/stderr";

  // Everything the child needs is prepared before fork.
  // The environment, with the entries that `options.env` sets replaced.
  const auto set_here = [&](const char* entry) {
    for (const auto& e : options.env)
      if (std::strncmp(entry, e.c_str(), e.find('=') + 1) == 0) return true;
    return false;
  };
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e)
    if (!set_here(*e)) env_text.emplace_back(*e);
  // A huge allocation must fail as it does without sanitizers.
  if (!set_here("ASAN_OPTIONS=")) env_text.emplace_back("ASAN_OPTIONS=allocator_may_return_null=1");
  const bool as_nobody = options.unprivileged && ::geteuid() == 0;
  for (const auto& e : options.env) {
    // A shim that nobody's run preloads must be within its reach too.
    if (as_nobody && e.rfind("LD_PRELOAD=", 0) == 0)
      env_text.push_back("LD_PRELOAD=" + reachable(e.substr(11)));
    else
      env_text.push_back(e);
  }
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  // WFTEST_PROGRAM runs the suites against another build of the program.
  const char* other = std::getenv("WFTEST_PROGRAM");
  std::string exe = other != nullptr && *other != '\0' ? other : program;
  if (as_nobody) exe = reachable(exe);
  std::vector<std::string> argv_text = {exe};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  int pipe_fds[2] = {-1, -1};
  if (options.stdout_mode == RunOptions::Stdout::BrokenPipe) {
    if (::pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
    ::close(pipe_fds[0]);  // the reader is gone before the writer starts
  }
  st.pid = ::fork();
  if (st.pid < 0) throw std::runtime_error("fork failed");
  if (st.pid == 0) {
    // A process group of its own: a program stopped at a pause (SIGSTOP)
    // in a group that is orphaned, as a test run started by a shell that
    // has since ended may be, would get SIGHUP from the kernel when any
    // process of that group ends. Its parent, in the same session, keeps
    // this group from ever being orphaned.
    ::setpgid(0, 0);
    const int in = ::open("/dev/null", O_RDONLY);
    ::dup2(in, 0);
    if (options.stderr_fd >= 0) {
      ::dup2(options.stderr_fd, 2);
    } else {
      const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(err, 2);
    }
    switch (options.stdout_mode) {
      case RunOptions::Stdout::Captured: {
        const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, 1);
        break;
      }
      case RunOptions::Stdout::Closed:
        ::close(1);
        break;
      case RunOptions::Stdout::BrokenPipe:
        ::dup2(pipe_fds[1], 1);
        break;
      case RunOptions::Stdout::Given:
        ::dup2(options.stdout_fd, 1);
        break;
    }
    if (options.address_space > 0) {
      const rlimit rl{static_cast<rlim_t>(options.address_space),
                      static_cast<rlim_t>(options.address_space)};
      ::setrlimit(RLIMIT_AS, &rl);
    }
    // Nothing but the three standard streams stays open in the program.
    for (int fd = 3; fd < 1024; ++fd) ::close(fd);
    // As a parent that leaks descriptors leaves them.
    for (int k = 0; k < options.inherited; ++k) ::open("/dev/null", O_RDONLY);
    if (options.file_size > 0) {
      const rlimit rl{static_cast<rlim_t>(options.file_size),
                      static_cast<rlim_t>(options.file_size)};
      ::setrlimit(RLIMIT_FSIZE, &rl);
    }
    if (options.open_files > 0) {
      const rlimit rl{static_cast<rlim_t>(options.open_files),
                      static_cast<rlim_t>(std::max(options.open_files, options.open_files_hard))};
      ::setrlimit(RLIMIT_NOFILE, &rl);
    }
    if (options.unprivileged && ::geteuid() == 0) {
      constexpr id_t kNobody = 65534;
      if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
        ::_exit(125);
    }
    for (int sig : options.ignored) ::signal(sig, SIG_IGN);
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    ::execve(exe.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  if (pipe_fds[1] >= 0) ::close(pipe_fds[1]);
  return st;
}

RunResult finish_program(const Started& st) {
  int wstatus = 0;
  while (::waitpid(st.pid, &wstatus, 0) < 0) {
  }
  RunResult r;
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  if (file_exists(st.capture + "/stdout")) r.out = read_file(st.capture + "/stdout");
  if (file_exists(st.capture + "/stderr")) r.err = read_file(st.capture + "/stderr");
  std::error_code ec;
  fs::remove_all(st.capture, ec);
  return r;
}

bool has_ended(const Started& st) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(st.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == st.pid;
}

RunOptions watched(RunOptions options, const std::vector<std::string>& env) {
  static const std::string preload = std::string("LD_PRELOAD=") + WATCH_CALLS_SHIM;
  static const std::string asan =
      "ASAN_OPTIONS=allocator_may_return_null=1:verify_asan_link_order=0";
  options.env.insert(options.env.end(), {preload, asan});
  options.env.insert(options.env.end(), env.begin(), env.end());
  return options;
}

std::optional<RunResult> run_paused(const std::string& program,
                                    const std::vector<std::string>& args, const std::string& dir,
                                    const std::string& pause_at,
                                    const std::function<void(pid_t)>& paused,
                                    const RunOptions& options) {
  const Started st =
      start_program(program, args, dir, watched(options, {"WFTEST_PAUSE_AT=" + pause_at}));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  bool stopped = false;
  while (std::chrono::steady_clock::now() < deadline) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(st.pid), &info, WSTOPPED | WEXITED | WNOHANG | WNOWAIT) !=
        0)
      break;
    if (info.si_pid == st.pid) {
      stopped = info.si_code == CLD_STOPPED;
      break;
    }
    ::usleep(200);
  }
  if (!stopped) {
    ::kill(st.pid, SIGKILL);
    finish_program(st);
    return std::nullopt;
  }
  paused(st.pid);
  ::kill(st.pid, SIGCONT);
  return finish_program(st);
}

HeldConsole start_with_console_room(const std::string& program,
                                    const std::vector<std::string>& args, const std::string& dir,
                                    std::size_t room) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
  const long page = ::sysconf(_SC_PAGESIZE);
  if (::fcntl(fds[1], F_SETPIPE_SZ, page) != page) throw std::runtime_error("F_SETPIPE_SZ failed");
  HeldConsole held;
  held.filler.assign(static_cast<std::size_t>(page) - room, '.');
  if (::write(fds[1], held.filler.data(), held.filler.size()) !=
      static_cast<ssize_t>(held.filler.size()))
    throw std::runtime_error("filling the pipe failed");
  RunOptions opt;
  opt.stdout_mode = RunOptions::Stdout::Given;
  opt.stdout_fd = fds[1];
  held.started = start_program(program, args, dir, opt);
  ::close(fds[1]);
  held.read_fd = fds[0];
  return held;
}

bool wait_until_console_full(const HeldConsole& held) {
  const long page = ::sysconf(_SC_PAGESIZE);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (int queued = 0; std::chrono::steady_clock::now() < deadline; ::usleep(1000)) {
    if (::ioctl(held.read_fd, FIONREAD, &queued) != 0) return false;
    if (queued >= page) return true;
  }
  return false;
}

RunResult drain_and_finish(HeldConsole& held) {
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::read(held.read_fd, buf, sizeof buf)) > 0;)
    out.append(buf, static_cast<std::size_t>(n));
  ::close(held.read_fd);
  RunResult r = finish_program(held.started);
  r.out = out.substr(held.filler.size());
  return r;
}

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::string& dir, const RunOptions& options) {
  return finish_program(start_program(program, args, dir, options));
}

bool sequential_run() {
  const char* v = std::getenv("WFMERGE_SEQUENTIAL");
  return v != nullptr && std::string(v) == "1";
}

}  // namespace wftest
