// The console and the terminal: standard output as the merged file or a
// log, a console that cannot be written before or after the commit, the
// progress line on a terminal, and the version.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/fatal.h"
#include "generator.h"
#include "support/examples.h"
#include "support/hardening.h"
#include "support/run_program.h"
#include "support/small_file_system.h"
#include "support/temp_dir.h"
#include "wfmerge_version.h"

namespace {

std::string writing_line(const std::string& output) {
  return " Writing " + output + "\n";
}

// Two blocks merged once as usual; then "wann_u.mat" made a link to `link`.
// What the run printed, and the merged file it wrote.
struct UsualRun {
  std::vector<std::string> args = {"U", "block1.mat", "block2.mat"};
  std::string console;
  std::string merged;
  // What the console's own stream holds when it is the output too: the
  // console lines up to "Writing", the merged file, the closing lines.
  std::string in_order() const {
    const std::size_t writing = console.find(writing_line("wann_u.mat")) + 20;
    return console.substr(0, writing) + merged + console.substr(writing);
  }
};

UsualRun merge_then_link(const std::string& dir, const char* link) {
  UsualRun run;
  for (int b = 1; b <= 2; ++b)
    wfbench::write_block("block" + std::to_string(b) + ".mat", wfbench::make_block(9, b, 60, 10));
  const auto plain = wftest::run_program(WFMERGE_BINARY, run.args, dir);
  EXPECT_EQ(0, plain.status);
  run.console = plain.out;
  run.merged = read_file("wann_u.mat");
  fs::remove("wann_u.mat");
  fs::create_symlink(link, "wann_u.mat");
  return run;
}

void make_blocks() {
  for (int b = 1; b <= 4; ++b)
    wfbench::write_block("block" + std::to_string(b) + ".mat", wfbench::make_block(7, b, 50, 20));
}

// Runs the merge with standard error on `err_fd` (a terminal that can erase
// a line, unless `term` says otherwise), held stopped at `pause` for longer
// than the progress line waits: by default as the second pass opens the
// first block, before the streamed pass writes or the sequential pass reads
// any of its bytes.
wftest::RunResult run_held_up(int err_fd, const std::string& dir, const char* term = "xterm",
                              const char* pause = "open:block1.mat:2", int out_fd = -1,
                              const std::vector<std::string>& options = {}) {
  RunOptions opt;
  opt.stderr_fd = err_fd;
  if (out_fd >= 0) {
    opt.stdout_mode = RunOptions::Stdout::Given;
    opt.stdout_fd = out_fd;
  }
  opt.env = {std::string("TERM=") + term};
  std::vector<std::string> args = options;
  args.insert(args.end(), {"U", "block1.mat", "block2.mat", "block3.mat", "block4.mat"});
  const auto r = wftest::run_paused(
      WFMERGE_BINARY, args, dir, pause,
      [](pid_t) { std::this_thread::sleep_for(std::chrono::milliseconds(1300)); }, opt);
  EXPECT_TRUE(r.has_value()) << "the merge never reached " << pause;
  return r.value_or(wftest::RunResult{});
}

std::string drain(int fd) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  return text;
}

// Each state of the line, between the erasures that begin every update.
std::vector<std::string> line_states(const std::string& shown) {
  std::vector<std::string> states;
  const std::string erase = "\r\033[K";
  for (std::size_t at = shown.find(erase); at != std::string::npos;) {
    const std::size_t next = shown.find(erase, at + erase.size());
    states.push_back(shown.substr(at + erase.size(), next == std::string::npos
                                                         ? std::string::npos
                                                         : next - at - erase.size()));
    at = next;
  }
  return states;
}

// The version the package announces: the first line of its changelog,
// "wfmerge (X.Y.Z) ...".
std::string package_version() {
  const std::string first = wftest::lines_of(wftest::read_file(DEBIAN_CHANGELOG)).at(0);
  const std::size_t open = first.find(" ("), close = first.find(')');
  if (first.rfind("wfmerge (", 0) != 0 || close == std::string::npos) return "";
  return first.substr(open + 2, close - open - 2);
}

// The output named through a link to standard output, which a log is
// appended to: the log keeps what it held, then holds the console lines up
// to "Writing", the merged file, and the closing lines, in that order.
TEST(ConsoleAsOutput, AppendedLogKeepsItsContent) {
  for (const char* link : {"/dev/stdout", "/dev/fd/1", "log"}) {
    SCOPED_TRACE(link);
    wftest::TempDir dir;
    const UsualRun usual = merge_then_link(dir.path(), link);
    write_file("log", "earlier line\n");
    const int fd = ::open("log", O_WRONLY | O_APPEND);
    RunOptions opt;
    opt.stdout_mode = RunOptions::Stdout::Given;
    opt.stdout_fd = fd;
    const auto r = wftest::run_program(WFMERGE_BINARY, usual.args, dir.path(), opt);
    ::close(fd);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_TRUE(wftest::same_text("earlier line\n" + usual.in_order(), read_file("log")));
    EXPECT_NE(std::string::npos,
              r.err.find("wfmerge: warning: \"wann_u.mat\" is not streamed, as it leads to the "
                         "console's own stream"))
        << r.err;
    EXPECT_TRUE(fs::is_symlink("wann_u.mat"));
  }
}

// Standard output a pipe: the same bytes, in the program's order, whichever
// path the run takes.
TEST(ConsoleAsOutput, PipeGetsTheSameBytesOnBothPaths) {
  wftest::TempDir dir;
  const UsualRun usual = merge_then_link(dir.path(), "/dev/stdout");
  std::vector<std::string> seen;
  for (const char* path : {"WFMERGE_SEQUENTIAL=0", "WFMERGE_SEQUENTIAL=1"}) {
    int fds[2];
    ASSERT_EQ(0, ::pipe(fds));
    RunOptions opt;
    opt.stdout_mode = RunOptions::Stdout::Given;
    opt.stdout_fd = fds[1];
    opt.env = {path};
    const auto started = wftest::start_program(WFMERGE_BINARY, usual.args, dir.path(), opt);
    ::close(fds[1]);
    std::string out;
    char buf[65536];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
      out.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    EXPECT_EQ(0, wftest::finish_program(started).status);
    seen.push_back(out);
  }
  EXPECT_TRUE(wftest::same_text(usual.in_order(), seen[0]));
  EXPECT_TRUE(wftest::same_text(seen[0], seen[1]));
}

TEST(ConsoleAsOutput, ConsoleThatCannotBeWritten) {
  wftest::TempDir dir;
  const std::string examples = EXAMPLES_DIR;
  std::filesystem::copy_file(examples + "/block1.xyz", "b1.xyz");
  write_file("wann_centres.xyz", kEarlier);
  for (const auto mode : {RunOptions::Stdout::Closed, RunOptions::Stdout::BrokenPipe}) {
    RunOptions opt;
    opt.stdout_mode = mode;
    const auto r = wftest::run_program(WFMERGE_BINARY, {"centres", "b1.xyz"}, dir.path(), opt);
    EXPECT_EQ(2, r.status);
    const char* reason = mode == RunOptions::Stdout::Closed ? "Bad file descriptor" : "Broken pipe";
    EXPECT_EQ(std::string("wfmerge: driver:21: standard output: write failed: ") + reason + "\n",
              r.err);
    EXPECT_EQ(kEarlier, read_file("wann_centres.xyz"));
    EXPECT_EQ((std::vector<std::string>{"b1.xyz", "wann_centres.xyz"}), list_dir("."));
  }
  RunOptions opt;
  opt.stdout_mode = RunOptions::Stdout::BrokenPipe;
  const auto r = wftest::run_program(WFMERGE_BINARY, {"--help"}, dir.path(), opt);
  EXPECT_EQ(2, r.status);
  EXPECT_EQ("wfmerge: driver:15: standard output: write failed: Broken pipe\n", r.err);
}

// The console closes once "Writing" has been read: the run ends with
// status 2, and its report says that the merged file is in place.
TEST(ConsoleAsOutput, ConsoleFaultAfterTheCommitSaysTheFileIsInPlace) {
  wftest::TempDir dir;
  write_file("b1.mat", example("block1.mat"));
  write_file("wann_u.mat", kEarlier);
  int fds[2];
  ASSERT_EQ(0, ::pipe(fds));
  RunOptions opt;
  opt.stdout_mode = RunOptions::Stdout::Given;
  opt.stdout_fd = fds[1];
  const auto started = wftest::start_program(WFMERGE_BINARY, {"--sync", "U", "b1.mat"}, dir.path(),
                                             wftest::watched(opt, {"WFTEST_PAUSE_AT=rename:1"}));
  ::close(fds[1]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool stopped = false;
  while (!stopped && std::chrono::steady_clock::now() < deadline) {
    siginfo_t info{};
    stopped =
        ::waitid(P_PID, static_cast<id_t>(started.pid), &info, WSTOPPED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == started.pid;
    if (!stopped) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ::close(fds[0]);  // as `sed '/Writing/q'` leaves
  ::kill(started.pid, SIGCONT);
  const auto r = wftest::finish_program(started);
  ASSERT_TRUE(stopped);
  EXPECT_EQ(2, r.status);
  EXPECT_TRUE(contains(r.err,
                       "standard output: write failed: Broken pipe; the merged file was already "
                       "put in place as \"wann_u.mat\""))
      << r.err;
  EXPECT_NE(kEarlier, read_file("wann_u.mat"));
}

TEST(ProgressLine, ShownOnATerminalAndClearedAtTheEnd) {
  wftest::TempDir dir;
  make_blocks();
  int master = -1, slave = -1;
  ASSERT_EQ(0, ::openpty(&master, &slave, nullptr, nullptr, nullptr));
  const auto r = run_held_up(slave, dir.path());
  ::close(slave);
  const std::string shown = drain(master);
  ::close(master);
  EXPECT_EQ(0, r.status);
  EXPECT_NE(std::string::npos, shown.find("\r\033[Kwfmerge: ")) << shown;
  // Streamed, the bytes of the merged file written; in the program's order,
  // those of the blocks read, before the file is written.
  EXPECT_NE(std::string::npos,
            shown.find(wftest::sequential_run() ? " of 6.2 MB read (" : " of 24.8 MB written ("))
      << shown;
  EXPECT_NE(std::string::npos, shown.find("%), ")) << shown;
  EXPECT_NE(std::string::npos, shown.find("B/s")) << shown;
  // The last thing on the terminal erases the line.
  ASSERT_GE(shown.size(), 4u);
  EXPECT_EQ("\r\033[K", shown.substr(shown.size() - 4)) << shown;
}

// On a narrow terminal the line never wraps (a wrapped line could not be
// erased): a shorter form stands in, and on one too narrow, nothing.
TEST(ProgressLine, FitsANarrowTerminal) {
  for (const unsigned short columns : {30, 12}) {
    wftest::TempDir dir;
    make_blocks();
    int master = -1, slave = -1;
    struct winsize ws {};
    ws.ws_row = 24;
    ws.ws_col = columns;
    ASSERT_EQ(0, ::openpty(&master, &slave, nullptr, nullptr, &ws));
    const auto r = run_held_up(slave, dir.path());
    ::close(slave);
    const std::string shown = drain(master);
    ::close(master);
    EXPECT_EQ(0, r.status);
    const auto states = line_states(shown);
    bool text = false;
    for (const std::string& state : states) {
      EXPECT_LT(state.size(), columns) << "at " << columns << " columns: " << state;
      text = text || !state.empty();
    }
    if (columns == 30) {
      EXPECT_TRUE(text) << "no line at 30 columns: " << shown;
      EXPECT_NE(std::string::npos,
                shown.find(wftest::sequential_run() ? " of 6.2 MB (" : " of 24.8 MB ("))
          << shown;
    } else {
      EXPECT_FALSE(text) << shown;
    }
  }
}

// A terminal that cannot erase a line (TERM=dumb, or no TERM): no line.
// --quiet silences the progress line too, and --no-progress only it: the
// console lines stay.
TEST(ProgressLine, NeverWhenQuietOrAskedNotTo) {
  for (const char* option : {"-q", "--no-progress"}) {
    SCOPED_TRACE(option);
    wftest::TempDir dir;
    make_blocks();
    int master = -1, slave = -1;
    ASSERT_EQ(0, ::openpty(&master, &slave, nullptr, nullptr, nullptr));
    int fds[2];
    ASSERT_EQ(0, ::pipe(fds));
    const auto r = run_held_up(slave, dir.path(), "xterm", "open:block1.mat:2", fds[1], {option});
    ::close(slave);
    ::close(fds[1]);
    const std::string shown = drain(master);
    const std::string out = drain(fds[0]);
    ::close(master);
    ::close(fds[0]);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("", shown);
    EXPECT_EQ(std::string(option) == "-q", out.empty()) << out;
  }
}

TEST(ProgressLine, NeverOnADumbTerminal) {
  for (const char* term : {"dumb", ""}) {
    wftest::TempDir dir;
    make_blocks();
    int master = -1, slave = -1;
    ASSERT_EQ(0, ::openpty(&master, &slave, nullptr, nullptr, nullptr));
    const auto r = run_held_up(slave, dir.path(), term);
    ::close(slave);
    const std::string shown = drain(master);
    ::close(master);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("", shown) << "TERM=" << term;
  }
}

// With the console on the same terminal: the line is never drawn again once
// "Writing" is printed, and never shows 100% before the file is in place.
TEST(ProgressLine, EndOfTheRun) {
  wftest::TempDir dir;
  make_blocks();
  int master = -1, slave = -1;
  ASSERT_EQ(0, ::openpty(&master, &slave, nullptr, nullptr, nullptr));
  std::string shown;
  std::thread reader([&] {
    char buf[4096];
    for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;)
      shown.append(buf, static_cast<size_t>(n));
  });
  const auto r = run_held_up(slave, dir.path(), "xterm", "open:block1.mat:2", slave);
  ::close(slave);
  reader.join();
  ::close(master);
  EXPECT_EQ(0, r.status);
  EXPECT_NE(std::string::npos, shown.find("wfmerge: ")) << "no line shown at all";
  const std::size_t writing = shown.find("Writing wann_u.mat");
  ASSERT_NE(std::string::npos, writing) << shown;
  EXPECT_EQ(std::string::npos, shown.find("wfmerge: ", writing)) << shown.substr(writing);
  EXPECT_EQ(std::string::npos, shown.find("100%")) << shown;
}

// A fault of the last block met at the end of the streamed pass: while the
// blocks are read again to report it, the line says so.
TEST(ProgressLine, ChecksTheBlocksAfterAFault) {
  if (wftest::sequential_run()) GTEST_SKIP() << "no streamed pass to meet the fault first";
  wftest::TempDir dir;
  make_blocks();
  {
    std::string last = wftest::read_file("block4.mat");
    last.replace(last.size() - 10, 3, "x.x");  // in the last element record
    wftest::write_file("block4.mat", last);
  }
  int master = -1, slave = -1;
  ASSERT_EQ(0, ::openpty(&master, &slave, nullptr, nullptr, nullptr));
  // Held up as the blocks are read again: block1.mat's third opening.
  const auto r = run_held_up(slave, dir.path(), "xterm", "open:block1.mat:3");
  ::close(slave);
  const std::string shown = drain(master);
  ::close(master);
  EXPECT_EQ(2, r.status);
  EXPECT_NE(std::string::npos, shown.find("wfmerge: checking the blocks: ")) << shown;
}

TEST(ProgressLine, NeverOnAPipe) {
  wftest::TempDir dir;
  make_blocks();
  int fds[2];
  ASSERT_EQ(0, ::pipe(fds));
  const auto r = run_held_up(fds[1], dir.path());
  ::close(fds[1]);
  const std::string shown = drain(fds[0]);
  ::close(fds[0]);
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("", shown);
}

// The program, its manual page and its package give one version, whichever
// macro the binary was built with.
// The release number, and between releases what follows it: the commits
// since the release and the checkout's commit (packaging/version.sh).
TEST(Version, IsThePackagesVersion) {
  const std::string version = package_version();
  ASSERT_FALSE(version.empty()) << "no version on the changelog's first line";
  wftest::TempDir dir;
  const auto r = wftest::run_program(WFMERGE_BINARY, {"--version"}, dir.path());
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("wfmerge " + std::string(WFMERGE_VERSION) + "\n", r.out);
  const std::string stamped = WFMERGE_VERSION;
  EXPECT_TRUE(stamped == version || stamped.rfind(version + "+", 0) == 0) << stamped;
  EXPECT_NE(std::string::npos, wftest::read_file(MAN_PAGE).find("\"wfmerge " + version + "\""));
  // A released version has its section in the project's changelog.
  EXPECT_NE(std::string::npos,
            wftest::read_file(PROJECT_CHANGELOG).find("\n## [" + version + "] - "));
}

}  // namespace
