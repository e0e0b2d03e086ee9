// The promises of a run while the world around it moves: the output named
// through a dangling link, a file that another process puts there
// meanwhile, a directory made read-only, blocks rewritten between or during
// the passes, the console's own stream as the output, a small descriptor
// limit, a target with a long name, and durability on request. Each run is
// stopped at an exact call (support/watch_calls.cpp) where the world
// changes, never timed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "generator.h"
#include "support/examples.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using wftest::example;
using wftest::kEarlier;
using wftest::list_dir;
using wftest::read_file;
using wftest::RunOptions;
using wftest::write_file;

// A file last written long ago, so that a rewrite shows in its
// modification time however soon it comes.
void age(const std::string& path) {
  const timespec old[2] = {{1600000000, 0}, {1600000000, 0}};
  ASSERT_EQ(0, ::utimensat(AT_FDCWD, path.c_str(), old, 0)) << path;
}

// Changes one digit of `path` in place, at or after byte `from`: its size
// stays, its records read as well as before.
void rewrite_a_digit(const std::string& path, std::size_t from) {
  std::string text = read_file(path);
  std::size_t at = text.find_first_of("123456789", from);
  ASSERT_NE(std::string::npos, at);
  const char digit = text[at] == '9' ? '1' : static_cast<char>(text[at] + 1);
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(1, ::pwrite(fd, &digit, 1, static_cast<off_t>(at)));
  ::close(fd);
}

// The console lines of a run up to (not including) `line`, the first after
// pass 2 has begun.
std::string console_up_to(const std::string& console, const std::string& line) {
  const std::size_t at = console.find(line, console.find(" Reading "));
  EXPECT_NE(std::string::npos, at) << console;
  return console.substr(0, at);
}

// Two long texts equal, or where the first difference lies (a diff of
// megabytes would take the test's memory).
::testing::AssertionResult same_text(const std::string& expected, const std::string& actual) {
  if (expected == actual) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  return ::testing::AssertionFailure()
         << "sizes " << expected.size() << " and " << actual.size() << ", first difference at "
         << at << ": expected \"" << expected.substr(at, 60) << "\", got \""
         << actual.substr(at, 60) << "\"";
}

std::string writing_line(const std::string& output) {
  return " Writing " + output + "\n";
}

// ------------------------------------------------ the output's life

// A dangling link as the output: whatever ends the run in pass 2 (a signal,
// SIGKILL, a failed write), nothing comes into being at the link's target,
// and a file that another process puts there meanwhile stays.
TEST(OutputLife, DanglingLinkTargetNeverCreatedBeforeTheCommit) {
  struct Case {
    const char* name;
    int signal;           // sent while paused, or 0
    bool place_a_file;    // another process puts a file at the target while paused
    long long file_size;  // RLIMIT_FSIZE, so that the output fails after the pause
    int status;
  };
  const Case cases[] = {
      {"SIGTERM", SIGTERM, false, 0, 128 + SIGTERM},
      {"SIGKILL", SIGKILL, false, 0, 128 + SIGKILL},
      {"another process's file survives a failed run", 0, true, 1 << 20, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    wftest::TempDir dir;
    for (int b = 1; b <= 4; ++b)
      wfbench::write_block("block" + std::to_string(b) + ".mat", wfbench::make_block(5, b, 50, 20));
    fs::create_directory("tgt");
    fs::create_symlink("tgt/result.mat", "wann_u.mat");
    RunOptions opt;
    opt.file_size = c.file_size;
    const auto r = wftest::run_paused(
        WFMERGE_BINARY, {"U", "block1.mat", "block2.mat", "block3.mat", "block4.mat"}, dir.path(),
        "create:1",
        [&](pid_t pid) {
          if (c.place_a_file) write_file("tgt/result.mat", kEarlier);
          if (c.signal != 0) ::kill(pid, c.signal);
        },
        opt);
    ASSERT_TRUE(r.has_value()) << "the merge never created its output";
    EXPECT_EQ(c.status, r->status) << r->err;
    EXPECT_TRUE(fs::is_symlink("wann_u.mat"));
    if (c.place_a_file) {
      EXPECT_NE(std::string::npos, r->err.find("write failed: File too large")) << r->err;
      EXPECT_EQ(kEarlier, read_file("tgt/result.mat"));
      EXPECT_EQ(std::vector<std::string>{"result.mat"}, list_dir("tgt"));
    } else {
      // The link still dangles. A run killed outright leaves its named
      // temporary file, where it has one, for the next run to remove.
      auto left = list_dir("tgt");
      if (c.signal == SIGKILL && !wftest::unnamed_files() && left.size() == 1 &&
          left[0].find("result.mat.wfmerge-") == 0)
        left.clear();
      EXPECT_EQ(std::vector<std::string>{}, left);
    }
    EXPECT_EQ((std::vector<std::string>{"block1.mat", "block2.mat", "block3.mat", "block4.mat",
                                        "tgt", "wann_u.mat"}),
              list_dir("."));
  }
}

// A directory made read-only during pass 2: the file cannot be put in place,
// the earlier one stays, and what the run could not remove is named with
// its size. A file without a name leaves nothing; a named temporary file
// (a file system without unnamed files) is emptied and named.
TEST(OutputLife, DirectoryMadeReadOnlyDuringTheRun) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as a user whom permissions bind";
  for (const bool unnamed : {true, false}) {
    if (unnamed && !wftest::unnamed_files()) continue;  // this build names every file
    SCOPED_TRACE(unnamed ? "unnamed file" : "named temporary file");
    wftest::TempDir dir;
    fs::create_directory("out");
    write_file("b1.mat", example("block1.mat"));
    write_file("b2.mat", example("block2.mat"));
    write_file("out/wann_u.mat", kEarlier);
    fs::create_symlink("out/wann_u.mat", "wann_u.mat");
    for (const auto& e : fs::recursive_directory_iterator("."))
      ::lchown(e.path().c_str(), 65534, 65534);
    ::lchown(".", 65534, 65534);
    RunOptions opt;
    opt.unprivileged = true;
    if (!unnamed) opt = wftest::watched(opt, {"WFTEST_NO_TMPFILE=1"});
    const auto r = wftest::run_paused(
        WFMERGE_BINARY, {"U", "b1.mat", "b2.mat"}, dir.path(), "create:1",
        [](pid_t) { ::chmod("out", 0555); }, opt);
    ::chmod("out", 0755);
    ASSERT_TRUE(r.has_value()) << "the merge never created its output";
    EXPECT_EQ(2, r->status);
    const std::string report =
        "wfmerge: umatrix:195: output file \"wann_u.mat\": cannot replace the file: Permission "
        "denied";
    if (unnamed) {
      EXPECT_EQ(report + "\n", r->err);
      EXPECT_EQ(std::vector<std::string>{"wann_u.mat"}, list_dir("out"));
    } else {
      const auto left = list_dir("out");
      ASSERT_EQ(2u, left.size());
      EXPECT_EQ(0u, left[1].find("wann_u.mat.wfmerge-")) << left[1];
      EXPECT_EQ(report + "; the temporary file \"" + dir.path() + "/out/" + left[1] +
                    "\" (0 bytes) could not be removed (Permission denied); remove it by hand\n",
                r->err);
      EXPECT_EQ(0u, fs::file_size("out/" + left[1]));  // its space given back
    }
    EXPECT_EQ(kEarlier, read_file("out/wann_u.mat"));
  }
}

// A link to a file whose name leaves no room for a temporary name beside
// it: replaced all the same, and nothing left over.
TEST(OutputLife, LinkToAFileWithALongName) {
  for (const bool exists : {true, false}) {
    SCOPED_TRACE(exists ? "the target exists" : "the link dangles");
    wftest::TempDir dir;
    write_file("b1.mat", example("block1.mat"));
    ASSERT_EQ(0, wftest::run_program(WFMERGE_BINARY, {"U", "b1.mat"}, dir.path()).status);
    const std::string merged = read_file("wann_u.mat");
    fs::remove("wann_u.mat");
    const std::string target(250, 'r');
    if (exists) write_file(target, kEarlier);
    fs::create_symlink(target, "wann_u.mat");
    const auto r = wftest::run_program(WFMERGE_BINARY, {"U", "b1.mat"}, dir.path());
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(merged, read_file(target));
    EXPECT_EQ((std::vector<std::string>{"b1.mat", target, "wann_u.mat"}), list_dir("."));
  }
}

// --sync: the merged file's data reach the disk before it is put in place,
// its directory entry after; without it, neither is asked for.
TEST(OutputLife, SyncOnRequest) {
  for (const bool sync : {true, false}) {
    wftest::TempDir dir;
    write_file("b1.xyz", example("block1.xyz"));
    const std::string log = dir.path() + "/../calls-" + std::to_string(::getpid()) + ".log";
    std::vector<std::string> args = {"centres", "b1.xyz"};
    if (sync) args.insert(args.begin(), "--sync");
    const auto r = wftest::run_program(WFMERGE_BINARY, args, dir.path(),
                                       wftest::watched({}, {"WFTEST_CALL_LOG=" + log}));
    EXPECT_EQ(0, r.status) << r.err;
    const std::string calls = wftest::file_exists(log) ? read_file(log) : "";
    ::unlink(log.c_str());
    struct stat file, here;
    ASSERT_EQ(0, ::stat("wann_centres.xyz", &file));
    ASSERT_EQ(0, ::stat(".", &here));
    const auto id = [](const struct stat& st) {
      return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    };
    if (sync) {
      EXPECT_EQ("fsync file " + id(file) + "\nfsync dir " + id(here) + "\n", calls);
    } else {
      EXPECT_EQ("", calls);
    }
  }
}

// ------------------------------------------------ blocks that change

struct Rewrite {
  const char* name;
  const char* mode;
  std::vector<std::string> blocks;
  std::string pause;  // where the rewrite happens
  std::string changed;
  std::size_t from;       // the digit changed lies at or after this byte
  std::string rewritten;  // or the whole file, rewritten in place, if given
  const char* stop_line;  // the console's last line is the one before this
  const char* report;
};

// A block rewritten in place, size and counts unchanged, between the passes
// or during the second: the run ends with the report, whichever path it
// takes, and nothing is written.
TEST(BlocksThatChange, RewrittenInPlaceIsReported) {
  // Its first centre, with commas, is left for pass 2 to read.
  const std::string b2xyz = "5\nc\nX,1,2,3\nX 4 5 6\nSi 0 0 0\nO 1 1 1\nFe 2 2 2\n";
  const Rewrite cases[] = {
      {"U, between the passes",
       "U",
       {"b1.mat", "b2.mat", "b3.mat"},
       "open:b2.mat:2",
       "b2.mat",
       200,
       "",
       " Reading b3.mat",
       "wfmerge: umatrix:177: file \"b2.mat\": the file changed during the merge: it was written "
       "to (its modification time is new, its size is the same)\n"},
      {"U, during the second pass",
       "U",
       {"big1.mat", "big2.mat"},
       "read:big2.mat:2:2",
       "big2.mat",
       3 << 20,
       "",
       " Final # of bands",
       "wfmerge: umatrix:177: file \"big2.mat\": the file changed during the merge: it was "
       "written to (its modification time is new, its size is the same)\n"},
      {"centres, between the passes: an atom now first",
       "centres",
       {"b1.xyz", "b2.xyz", "b3.xyz"},
       "open:b2.xyz:2",
       "b2.xyz",
       0,
       "5\nc\nSi 9 9 9\nX 1 2 3\nX 4 5 6\nO 1 1 1\nFe 2 2 2\n",
       " Reading b3.xyz",
       "wfmerge: centres:104: file \"b2.xyz\": the file changed during the merge: it was written "
       "to (its modification time is new, its size is the same)\n"},
      {"centres, the first block read again for its atoms",
       "centres",
       {"b1.xyz", "b3.xyz"},
       "open:b1.xyz:2",
       "b1.xyz",
       0,
       "",
       " Reading b3.xyz",
       "wfmerge: centres:104: file \"b1.xyz\": the file changed during the merge: it was written "
       "to (its modification time is new, its size is the same)\n"},
      // b2.xyz leaves every later block to pass 2.
      {"centres, during the second pass",
       "centres",
       {"b2.xyz", "big.xyz"},
       "read:big.xyz:2:2",
       "big.xyz",
       1 << 20,
       "",
       " Writing",
       "wfmerge: centres:104: file \"big.xyz\": the file changed during the merge: it was "
       "written to (its modification time is new, its size is the same)\n"},
  };
  for (const Rewrite& c : cases) {
    SCOPED_TRACE(c.name);
    wftest::TempDir dir;
    const bool u = std::string(c.mode) == "U";
    const std::string output = u ? "wann_u.mat" : "wann_centres.xyz";
    for (const std::string& b : c.blocks) {
      if (b == "big1.mat" || b == "big2.mat")
        wfbench::write_block(b, wfbench::make_block(3, b == "big1.mat" ? 1 : 2, 100, 20));
      else if (b == "big.xyz")
        wfbench::write_xyz_block(b, 3, 2, 60000, 3);  // as many atoms as block1.xyz
      else if (b == "b2.xyz")
        write_file(b, b2xyz);
      else
        write_file(b, example(u ? "block1.mat" : "block1.xyz"));
      age(b);
    }
    std::vector<std::string> args = {c.mode};
    args.insert(args.end(), c.blocks.begin(), c.blocks.end());
    // What an undisturbed run prints.
    const auto plain = wftest::run_program(WFMERGE_BINARY, args, dir.path());
    ASSERT_EQ(0, plain.status) << plain.err;
    write_file(output, kEarlier);
    const auto before = list_dir(".");
    const auto r = wftest::run_paused(WFMERGE_BINARY, args, dir.path(), c.pause, [&](pid_t) {
      if (c.rewritten.empty()) {
        rewrite_a_digit(c.changed, c.from);
      } else {
        const int fd = ::open(c.changed.c_str(), O_WRONLY);
        ASSERT_EQ(static_cast<ssize_t>(c.rewritten.size()),
                  ::pwrite(fd, c.rewritten.data(), c.rewritten.size(), 0));
        ::close(fd);
      }
    });
    ASSERT_TRUE(r.has_value()) << "the merge never reached " << c.pause;
    EXPECT_EQ(2, r->status);
    EXPECT_EQ(c.report, r->err);
    EXPECT_EQ(console_up_to(plain.out, c.stop_line), r->out);
    EXPECT_EQ(kEarlier, read_file(output));
    EXPECT_EQ(before, list_dir("."));
  }
}

// ------------------------------------------------ the console as output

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
    EXPECT_TRUE(same_text("earlier line\n" + usual.in_order(), read_file("log")));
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
  EXPECT_TRUE(same_text(usual.in_order(), seen[0]));
  EXPECT_TRUE(same_text(seen[0], seen[1]));
}

// ------------------------------------------------ descriptor limits

// Under a limit of 8 descriptors, of which the standard streams take three:
// merges of 5, 8 and 300 blocks all stream (no warning that they do not)
// and give the file that an unlimited run gives.
TEST(Rations, SmallDescriptorLimitStillStreams) {
  for (const int blocks : {5, 8, 300}) {
    SCOPED_TRACE(blocks);
    wftest::TempDir dir;
    std::vector<std::string> args = {"U"};
    for (int b = 1; b <= blocks; ++b) {
      const std::string name = "b" + std::to_string(b) + ".mat";
      wfbench::write_block(name, wfbench::make_block(11, b, 1 + b % 3, 3));
      args.push_back(name);
    }
    const auto plain = wftest::run_program(WFMERGE_BINARY, args, dir.path());
    ASSERT_EQ(0, plain.status) << plain.err;
    const std::string merged = read_file("wann_u.mat");
    write_file("wann_u.mat", kEarlier);
    RunOptions opt;
    opt.open_files = 8;
    const auto r = wftest::run_program(WFMERGE_BINARY, args, dir.path(), opt);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(plain.out, r.out);
    EXPECT_EQ(plain.err, r.err);  // no word of giving up streaming
    EXPECT_TRUE(same_text(merged, read_file("wann_u.mat")));
  }
}

}  // namespace
