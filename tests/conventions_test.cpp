// Everyday conventions of the built binary that the end-to-end goldens do
// not show: the progress line on a terminal, and the version.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "generator.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

using wftest::RunOptions;

bool sequential() {
  return wftest::sequential_run();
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
                              const char* pause = "open:block1.mat:2", int out_fd = -1) {
  RunOptions opt;
  opt.stderr_fd = err_fd;
  if (out_fd >= 0) {
    opt.stdout_mode = RunOptions::Stdout::Given;
    opt.stdout_fd = out_fd;
  }
  opt.env = {std::string("TERM=") + term};
  const auto r = wftest::run_paused(
      WFMERGE_BINARY, {"U", "block1.mat", "block2.mat", "block3.mat", "block4.mat"}, dir, pause,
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
            shown.find(sequential() ? " of 6.2 MB read (" : " of 24.8 MB written ("))
      << shown;
  EXPECT_NE(std::string::npos, shown.find("%), ")) << shown;
  EXPECT_NE(std::string::npos, shown.find("B/s")) << shown;
  // The last thing on the terminal erases the line.
  ASSERT_GE(shown.size(), 4u);
  EXPECT_EQ("\r\033[K", shown.substr(shown.size() - 4)) << shown;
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
      EXPECT_NE(std::string::npos, shown.find(sequential() ? " of 6.2 MB (" : " of 24.8 MB ("))
          << shown;
    } else {
      EXPECT_FALSE(text) << shown;
    }
  }
}

// A terminal that cannot erase a line (TERM=dumb, or no TERM): no line.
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
  if (sequential()) GTEST_SKIP() << "no streamed pass to meet the fault first";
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

// The version the package announces: the first line of its changelog,
// "wfmerge (X.Y.Z) ...".
std::string package_version() {
  const std::string first = wftest::lines_of(wftest::read_file(DEBIAN_CHANGELOG)).at(0);
  const std::size_t open = first.find(" ("), close = first.find(')');
  if (first.rfind("wfmerge (", 0) != 0 || close == std::string::npos) return "";
  return first.substr(open + 2, close - open - 2);
}

// The program, its manual page and its package give one version, whichever
// macro the binary was built with.
TEST(Version, IsThePackagesVersion) {
  const std::string version = package_version();
  ASSERT_FALSE(version.empty()) << "no version on the changelog's first line";
  wftest::TempDir dir;
  const auto r = wftest::run_program(WFMERGE_BINARY, {"--version"}, dir.path());
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("wfmerge " + version + "\n", r.out);
  EXPECT_NE(std::string::npos, wftest::read_file(MAN_PAGE).find("\"wfmerge " + version + "\""));
  // A released version has its section in the project's changelog.
  EXPECT_NE(std::string::npos,
            wftest::read_file(PROJECT_CHANGELOG).find("\n## [" + version + "] - "));
}

}  // namespace
