// What a run writes and removes beside its merged file: the summary, which
// lives as the merged file does; the leftovers of killed runs, of which
// only this program's own are removed; the space reserved ahead, which is
// given back. Each runs on both paths (the suite runs again with
// WFMERGE_SEQUENTIAL=1).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "generator.h"
#include "support/examples.h"
#include "support/run_program.h"
#include "support/small_file_system.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using wftest::contains;
using wftest::example;
using wftest::kEarlier;
using wftest::list_dir;
using wftest::read_file;
using wftest::RunOptions;
using wftest::temporaries;
using wftest::write_file;

void two_blocks() {
  write_file("b1.mat", example("block1.mat"));
  write_file("b2.mat", example("block2.mat"));
}

// A summary of an earlier run, as a later run must never leave in place.
const std::string kStaleSummary = "{\"status\": \"merged\", \"stale\": true}\n";

mode_t mode_of(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// ------------------------------------------------ the summary

// Links are followed, and a FIFO or a device is written in place: /dev/null
// stays the device it is, a FIFO's reader gets the document.
TEST(Summary, LinksFifosAndDevicesAsTheMergedFile) {
  wftest::TempDir dir;
  two_blocks();
  fs::create_directory("elsewhere");
  fs::create_symlink("elsewhere/run.json", "link.json");
  const auto linked = wftest::run_program(
      WFMERGE_BINARY, {"--summary", "link.json", "U", "b1.mat", "b2.mat"}, dir.path());
  EXPECT_EQ(0, linked.status) << linked.err;
  EXPECT_TRUE(fs::is_symlink("link.json"));
  EXPECT_TRUE(contains(read_file("elsewhere/run.json"), "\"status\": \"merged\""));

  // The reader is there before the run, so that the run never waits for
  // one; what it wrote is in the pipe once the run has ended.
  ASSERT_EQ(0, ::mkfifo("fifo.json", 0644));
  const int reader = ::open("fifo.json", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const auto fifo = wftest::run_program(
      WFMERGE_BINARY, {"--summary", "fifo.json", "U", "b1.mat", "b2.mat"}, dir.path());
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = ::read(reader, buf, sizeof buf)) > 0;)
    got.append(buf, static_cast<std::size_t>(n));
  ::close(reader);
  EXPECT_EQ(0, fifo.status) << fifo.err;
  EXPECT_TRUE(fs::is_fifo("fifo.json"));
  EXPECT_TRUE(contains(got, "\"status\": \"merged\"")) << got;

  // A device, reached through a link, so that a run that replaced instead
  // of writing in place would take the link, never the device itself.
  fs::create_symlink("/dev/null", "null.json");
  const auto null = wftest::run_program(
      WFMERGE_BINARY, {"--summary", "null.json", "U", "b1.mat", "b2.mat"}, dir.path());
  EXPECT_EQ(0, null.status) << null.err;
  EXPECT_TRUE(fs::is_symlink("null.json"));
  EXPECT_TRUE(fs::is_character_file("null.json"));
  EXPECT_TRUE(temporaries(".").empty());
}

// A place where no summary can be written is refused before any block is
// read: no console line, the earlier merged file as it was.
TEST(Summary, PlaceCheckedBeforeAnyBlockIsRead) {
  wftest::TempDir dir;
  two_blocks();
  fs::create_directory("results");
  write_file("wann_u.mat", kEarlier);
  struct Case {
    std::string file;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"missing/run.json",
       "wfmerge: the summary \"missing/run.json\" cannot be written: cannot open for writing: No "
       "such file or directory\n"},
      {"results",
       "wfmerge: the summary \"results\" cannot be written: cannot open for writing: Is a "
       "directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const auto r = wftest::run_program(WFMERGE_BINARY,
                                       {"--summary", c.file, "U", "b1.mat", "b2.mat"}, dir.path());
    EXPECT_EQ(2, r.status);
    EXPECT_EQ("", r.out);
    EXPECT_EQ(c.err, r.err);
    EXPECT_EQ(kEarlier, read_file("wann_u.mat"));
  }
}

// The summary and the merged file named as one file: refused before
// anything is read or written, the file as it was.
TEST(Summary, SameFileAsTheMergedOneIsRefused) {
  wftest::TempDir dir;
  two_blocks();
  fs::create_symlink("x.mat", "link.mat");
  const std::vector<std::vector<std::string>> cases = {
      {"-o", "x.mat", "--summary", "x.mat"},
      {"-o", "x.mat", "--summary", "./x.mat"},
      {"-o", "link.mat", "--summary", "x.mat"},
      {"--summary", "wann_u.mat"},
  };
  for (std::vector<std::string> args : cases) {
    const std::string named = args[args.size() - 1];
    SCOPED_TRACE(args[1]);
    write_file("x.mat", kEarlier);
    write_file("wann_u.mat", kEarlier);
    args.insert(args.end(), {"U", "b1.mat", "b2.mat"});
    const auto r = wftest::run_program(WFMERGE_BINARY, args, dir.path());
    EXPECT_EQ(2, r.status);
    EXPECT_EQ("", r.out);
    EXPECT_EQ("wfmerge: the summary \"" + named +
                  "\" and the merged file are the same file; give the summary a name of its own\n",
              r.err);
    EXPECT_EQ(kEarlier, read_file("x.mat"));
    EXPECT_EQ(kEarlier, read_file("wann_u.mat"));
  }
}

// Whatever ends a run that named a summary, the file at that name
// describes this run or is absent: never the document of an earlier one.
TEST(Summary, NeverLeftFromAnEarlierRun) {
  wftest::TempDir dir;
  two_blocks();
  // A command line refused after its options were read: this run's own.
  write_file("run.json", kStaleSummary);
  const auto usage = wftest::run_program(
      WFMERGE_BINARY, {"--summary", "run.json", "--bogus", "U", "b1.mat"}, dir.path());
  EXPECT_EQ(2, usage.status);
  const std::string doc = read_file("run.json");
  EXPECT_TRUE(contains(doc, "\"status\": \"failed\"")) << doc;
  EXPECT_TRUE(contains(doc, "unknown option")) << doc;
  // --help and --version merge nothing: no summary.
  for (const char* word : {"--help", "--version"}) {
    write_file("run.json", kStaleSummary);
    const auto r = wftest::run_program(WFMERGE_BINARY, {"--summary", "run.json", word}, dir.path());
    EXPECT_EQ(0, r.status);
    EXPECT_FALSE(fs::exists("run.json")) << word;
  }
  // Interrupted while it reads: no summary, and not the earlier one.
  write_file("run.json", kStaleSummary);
  write_file("wann_u.mat", kEarlier);
  const auto r =
      wftest::run_paused(WFMERGE_BINARY, {"--summary", "run.json", "U", "b1.mat", "b2.mat"},
                         dir.path(), "open:b2.mat:2", [](pid_t pid) { ::kill(pid, SIGTERM); });
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(128 + SIGTERM, r->status);
  EXPECT_FALSE(fs::exists("run.json"));
  EXPECT_EQ(kEarlier, read_file("wann_u.mat"));
  EXPECT_TRUE(temporaries(".").empty());
}

// A summary on the console's own stream (a link to the log that standard
// output appends to) is written there and never taken for an earlier
// run's summary: the log stays, whatever ends the run.
TEST(Summary, OnTheConsolesOwnStreamIsNeverRemoved) {
  wftest::TempDir dir;
  two_blocks();
  write_file("log", "earlier line\n");
  const auto with_log = [&](const std::vector<std::string>& args, const std::string& pause) {
    const int fd = ::open("log", O_WRONLY | O_APPEND);
    RunOptions opt;
    opt.stdout_mode = RunOptions::Stdout::Given;
    opt.stdout_fd = fd;
    std::optional<wftest::RunResult> r;
    if (pause.empty())
      r = wftest::run_program(WFMERGE_BINARY, args, dir.path(), opt);
    else
      r = wftest::run_paused(
          WFMERGE_BINARY, args, dir.path(), pause, [](pid_t pid) { ::kill(pid, SIGTERM); }, opt);
    ::close(fd);
    return r;
  };
  const auto version = with_log({"--summary", "/dev/stdout", "--version"}, "");
  EXPECT_EQ(0, version->status);
  const auto stopped =
      with_log({"--summary", "/dev/stdout", "U", "b1.mat", "b2.mat"}, "open:b2.mat:2");
  ASSERT_TRUE(stopped.has_value());
  EXPECT_EQ(128 + SIGTERM, stopped->status);
  const auto merged = with_log({"--summary", "/dev/stdout", "U", "b1.mat", "b2.mat"}, "");
  EXPECT_EQ(0, merged->status) << merged->err;
  ASSERT_TRUE(fs::exists("log"));
  const std::string log = read_file("log");
  EXPECT_EQ(0u, log.rfind("earlier line\n", 0)) << log;
  EXPECT_TRUE(contains(log, "\"status\": \"merged\"")) << log;
}

// A summary named as one of the blocks is no earlier run's summary: a
// signal while the blocks are read leaves the block.
TEST(Summary, NamingABlockNeverRemovesIt) {
  wftest::TempDir dir;
  two_blocks();
  const std::string block = read_file("b1.mat");
  const auto r =
      wftest::run_paused(WFMERGE_BINARY, {"--summary", "b1.mat", "U", "b1.mat", "b2.mat"},
                         dir.path(), "open:b2.mat:2", [](pid_t pid) { ::kill(pid, SIGTERM); });
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(128 + SIGTERM, r->status);
  EXPECT_EQ(block, read_file("b1.mat"));
}

// Interrupted while the summary itself is written: nothing of it is left.
TEST(Summary, SignalWhileItIsWrittenLeavesNothing) {
  wftest::TempDir dir;
  two_blocks();
  write_file("run.json", kStaleSummary);
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named temporary files" : "files without a name");
    RunOptions opt;
    if (named) opt.env.push_back("WFTEST_NO_TMPFILE=1");
    // The merged file is the first file made, the summary the second.
    const auto r = wftest::run_paused(
        WFMERGE_BINARY, {"--summary", "run.json", "U", "b1.mat", "b2.mat"}, dir.path(), "create:2",
        [](pid_t pid) { ::kill(pid, SIGTERM); }, opt);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(128 + SIGTERM, r->status);
    EXPECT_TRUE(temporaries(".").empty()) << ::testing::PrintToString(list_dir("."));
    EXPECT_FALSE(fs::exists("run.json"));
  }
}

// The summary of a run that failed after its merged file was put in place
// says what is in place; a summary that cannot be written after the
// commit is reported with the merged file's place.
TEST(Summary, TellsTheTruthAfterTheCommit) {
  wftest::TempDir dir;
  write_file("b1.mat", example("block1.mat"));
  write_file("wann_u.mat", kEarlier);
  int fds[2];
  ASSERT_EQ(0, ::pipe(fds));
  RunOptions opt;
  opt.stdout_mode = RunOptions::Stdout::Given;
  opt.stdout_fd = fds[1];
  const auto started =
      wftest::start_program(WFMERGE_BINARY, {"--summary", "run.json", "U", "b1.mat"}, dir.path(),
                            wftest::watched(opt, {"WFTEST_PAUSE_AT=rename:1"}));
  ::close(fds[1]);
  siginfo_t info{};
  ASSERT_EQ(0,
            ::waitid(P_PID, static_cast<id_t>(started.pid), &info, WSTOPPED | WEXITED | WNOWAIT));
  ASSERT_EQ(CLD_STOPPED, info.si_code);
  ::close(fds[0]);  // as `sed '/Writing/q'` leaves
  ::kill(started.pid, SIGCONT);
  const auto r = wftest::finish_program(started);
  EXPECT_EQ(2, r.status);
  const std::string merged = read_file("wann_u.mat");
  ASSERT_NE(kEarlier, merged);
  const std::string doc = read_file("run.json");
  EXPECT_TRUE(contains(doc, "\"status\": \"failed\"")) << doc;
  EXPECT_TRUE(contains(doc, "\"bytes\": " + std::to_string(merged.size()))) << doc;
  EXPECT_TRUE(contains(
      doc, wftest::sequential_run() ? "\"pass\": \"sequential\"" : "\"pass\": \"streamed\""))
      << doc;

  // A full file system under the summary alone.
  const wftest::SmallFileSystem small(dir.path() + "/small", "size=64k");
  if (!small.mounted()) GTEST_SKIP() << "no file system can be mounted here";
  write_file("small/filler", std::string(64 << 10, 'x'));
  write_file("wann_u.mat", kEarlier);
  const auto full = wftest::run_program(WFMERGE_BINARY,
                                        {"--summary", "small/run.json", "U", "b1.mat"}, dir.path());
  EXPECT_EQ(2, full.status);
  EXPECT_TRUE(contains(full.err, "wfmerge: the summary could not be written: ")) << full.err;
  EXPECT_TRUE(contains(full.err, "; the merged file was already put in place as \"wann_u.mat\"\n"))
      << full.err;
  EXPECT_EQ(merged, read_file("wann_u.mat"));
  EXPECT_EQ((std::vector<std::string>{"filler"}), list_dir("small"));
}

// A name as long as the system allows is written, as the merged file's is.
TEST(Summary, LongestNameIsWritten) {
  wftest::TempDir dir;
  two_blocks();
  for (const std::size_t length : {233, 250, 255}) {
    const std::string name = std::string(length - 5, 's') + ".json";
    const auto r = wftest::run_program(WFMERGE_BINARY, {"--summary", name, "U", "b1.mat", "b2.mat"},
                                       dir.path());
    EXPECT_EQ(0, r.status) << length << ": " << r.err;
    EXPECT_TRUE(contains(read_file(name), "\"status\": \"merged\"")) << length;
    fs::remove(name);
  }
  EXPECT_TRUE(temporaries(".").empty());
}

// A new summary's mode comes from the umask; a replaced one keeps its own.
TEST(Summary, ModeFromTheUmaskOrKept) {
  wftest::TempDir dir;
  two_blocks();
  const mode_t before = ::umask(027);
  const auto fresh = wftest::run_program(
      WFMERGE_BINARY, {"--summary", "new.json", "U", "b1.mat", "b2.mat"}, dir.path());
  ::umask(before);
  EXPECT_EQ(0, fresh.status) << fresh.err;
  EXPECT_EQ(0640u, mode_of("new.json"));
  write_file("kept.json", kStaleSummary);
  ASSERT_EQ(0, ::chmod("kept.json", 0600));
  const auto kept = wftest::run_program(
      WFMERGE_BINARY, {"--summary", "kept.json", "U", "b1.mat", "b2.mat"}, dir.path());
  EXPECT_EQ(0, kept.status) << kept.err;
  EXPECT_EQ(0600u, mode_of("kept.json"));
  EXPECT_TRUE(contains(read_file("kept.json"), "\"status\": \"merged\""));
}

// A refused output directory is named in the summary.
TEST(Summary, NamesARefusedOutput) {
  wftest::TempDir dir;
  two_blocks();
  fs::create_directory("results");
  const auto r = wftest::run_program(
      WFMERGE_BINARY, {"-o", "results", "--summary", "run.json", "U", "b1.mat"}, dir.path());
  EXPECT_EQ(2, r.status);
  EXPECT_TRUE(contains(read_file("run.json"), "\"name\": \"results\"")) << read_file("run.json");
}

// ------------------------------------------------ leftovers

// Block files whose names look like a killed run's leftovers are read, not
// removed, in both modes.
TEST(Leftovers, BlocksNamedLikeLeftoversAreKept) {
  wftest::TempDir dir;
  struct Case {
    const char* mode;
    const char* output;
    const char* ext;
  };
  for (const Case& c :
       {Case{"U", "wann_u.mat", "mat"}, Case{"centres", "wann_centres.xyz", "xyz"}}) {
    SCOPED_TRACE(c.mode);
    const std::string b1 = std::string(c.output) + ".wfmerge-block1";
    const std::string b2 = std::string(c.output) + ".wfmerge-block2";
    write_file(b1, example(std::string("block1.") + c.ext));
    write_file(b2, example(std::string("block2.") + c.ext));
    write_file("p1", example(std::string("block1.") + c.ext));
    write_file("p2", example(std::string("block2.") + c.ext));
    const auto plain =
        wftest::run_program(WFMERGE_BINARY, {"-o", "plain", c.mode, "p1", "p2"}, dir.path());
    ASSERT_EQ(0, plain.status) << plain.err;
    const auto r = wftest::run_program(WFMERGE_BINARY, {c.mode, b1, b2}, dir.path());
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_TRUE(fs::exists(b1));
    EXPECT_TRUE(fs::exists(b2));
    EXPECT_EQ(read_file("plain"), read_file(c.output));
  }
}

// An output name too long for its own temporary prefix: files that merely
// look like temporary files in its directory are left alone.
TEST(Leftovers, ShortTemporaryNamesAreNeverRemoved) {
  wftest::TempDir dir;
  two_blocks();
  write_file(".wfmerge-config", "the user's own\n");
  // Older than any run that may still be starting.
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
  fs::last_write_time(".wfmerge-config", old);
  const std::string output = std::string(250, 'o');
  const auto r =
      wftest::run_program(WFMERGE_BINARY, {"-o", output, "U", "b1.mat", "b2.mat"}, dir.path());
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("the user's own\n", read_file(".wfmerge-config"));
}

// Another file put at the temporary name during the run is not put in
// place: the run reports it, and both files stay as they are.
TEST(Leftovers, FileAtTheTemporaryNameIsNeverPutInPlace) {
  struct Case {
    const char* how;
    const char* pause;
    bool no_tmpfile;
  };
  std::vector<Case> cases = {{"named from the start", "create:1", true}};
  if (wftest::unnamed_files()) cases.push_back({"named at the commit", "link:1", false});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    wftest::TempDir dir;
    two_blocks();
    write_file("wann_u.mat", kEarlier);
    write_file("other", "another program's file\n");
    RunOptions opt;
    if (c.no_tmpfile) opt.env.push_back("WFTEST_NO_TMPFILE=1");
    std::string temp;
    const auto r = wftest::run_paused(
        WFMERGE_BINARY, {"U", "b1.mat", "b2.mat"}, dir.path(), c.pause,
        [&](pid_t) {
          for (const auto& name : temporaries(".")) temp = name;
          ASSERT_FALSE(temp.empty());
          fs::rename("other", temp);
        },
        opt);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(2, r->status);
    EXPECT_TRUE(contains(r->err, "no longer holds this run's file")) << r->err;
    EXPECT_EQ(kEarlier, read_file("wann_u.mat"));
    EXPECT_EQ("another program's file\n", read_file(temp));
  }
}

// ------------------------------------------------ signals and hints

// SIGSEGV sent by another process is an interruption, not a crash.
TEST(Signals, SegvFromAnotherProcessIsAnInterruption) {
#if defined(WFMERGE_SANITIZED)
  GTEST_SKIP() << "a sanitizer takes SIGSEGV for its own report";
#endif
  wftest::TempDir dir;
  two_blocks();
  write_file("wann_u.mat", kEarlier);
  const auto r = wftest::run_paused(WFMERGE_BINARY, {"U", "b1.mat", "b2.mat"}, dir.path(),
                                    "create:1", [](pid_t pid) { ::kill(pid, SIGSEGV); });
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(128 + SIGSEGV, r->status);
  EXPECT_TRUE(contains(r->err, "wfmerge: interrupted by a signal; no output file was replaced"))
      << r->err;
  EXPECT_FALSE(contains(r->err, "crashed")) << r->err;
  EXPECT_EQ(kEarlier, read_file("wann_u.mat"));
}

// The hint about options goes with a block named like an option only where
// that block cannot be opened.
TEST(Hints, OptionHintOnlyForABlockThatCannotBeOpened) {
  wftest::TempDir dir;
  write_file("b1.mat", example("block1.mat"));
  write_file("--quiet", "not a block\n");
  const auto bad = wftest::run_program(WFMERGE_BINARY, {"U", "b1.mat", "--quiet"}, dir.path());
  EXPECT_EQ(2, bad.status);
  EXPECT_TRUE(contains(bad.err, "file \"--quiet\"")) << bad.err;
  EXPECT_FALSE(contains(bad.err, "options go before the mode word")) << bad.err;
  const auto missing = wftest::run_program(WFMERGE_BINARY, {"U", "b1.mat", "--sync"}, dir.path());
  EXPECT_EQ(2, missing.status);
  EXPECT_TRUE(contains(missing.err, "; options go before the mode word\n")) << missing.err;
}

// ------------------------------------------------ space

// The space that the centres merge reserved ahead is given back at the
// commit: the file takes about its own size, small or large.
TEST(Space, CentresGivesBackWhatItReservedAhead) {
  wftest::TempDir dir;
  write_file("small1.xyz", example("block1.xyz"));
  write_file("small2.xyz", example("block2.xyz"));
  wfbench::write_xyz_block("large1.xyz", 3, 1, 20000, 10);
  wfbench::write_xyz_block("large2.xyz", 3, 2, 20000, 10);
  for (const char* stem : {"small", "large"}) {
    SCOPED_TRACE(stem);
    const std::string b1 = std::string(stem) + "1.xyz", b2 = std::string(stem) + "2.xyz";
    const auto r = wftest::run_program(WFMERGE_BINARY, {"centres", b1, b2}, dir.path());
    ASSERT_EQ(0, r.status) << r.err;
    struct stat st;
    ASSERT_EQ(0, ::stat("wann_centres.xyz", &st));
    EXPECT_LE(static_cast<std::uint64_t>(st.st_blocks) * 512,
              static_cast<std::uint64_t>(st.st_size) + 65536);
  }
}

// A merge on a file system that cannot reserve (where the C library
// reserves by reading and writing the file) is written as any other.
TEST(Space, FileSystemWithoutReservation) {
  wftest::TempDir dir;
  for (const char* f : {"block1.xyz", "block2.xyz", "block1.mat", "block2.mat"})
    write_file(f, example(f));
  for (const char* mode : {"centres", "U"}) {
    SCOPED_TRACE(mode);
    const std::string ext = std::string(mode) == "U" ? ".mat" : ".xyz";
    const std::vector<std::string> args = {"-o", "plain", mode, "block1" + ext, "block2" + ext};
    ASSERT_EQ(0, wftest::run_program(WFMERGE_BINARY, args, dir.path()).status);
    RunOptions opt;
    opt.env = {"WFTEST_NO_FALLOCATE=1"};
    const auto r = wftest::run_program(WFMERGE_BINARY, {mode, "block1" + ext, "block2" + ext},
                                       dir.path(), wftest::watched(opt, {}));
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(read_file("plain"),
              read_file(std::string(mode) == "U" ? "wann_u.mat" : "wann_centres.xyz"));
  }
}

// Steps reserved ahead never take the file system's last free bytes: while
// a centres merge larger than half its free space is read, other writers
// still find room, and the merge is written.
TEST(Space, StepsAheadLeaveRoomForOthers) {
  wftest::TempDir dir;
  for (int b = 1; b <= 2; ++b)
    wfbench::write_xyz_block("block" + std::to_string(b) + ".xyz", 5, b, 60000, 10);
  const auto plain = wftest::run_program(
      WFMERGE_BINARY, {"-o", "plain.xyz", "centres", "block1.xyz", "block2.xyz"}, dir.path());
  ASSERT_EQ(0, plain.status) << plain.err;
  const auto size = fs::file_size("plain.xyz");
  const wftest::SmallFileSystem small(dir.path() + "/small", "size=9m");
  if (!small.mounted()) GTEST_SKIP() << "no file system can be mounted here";
  ASSERT_GT(size, 6u << 20);
  ASSERT_LT(size, 8u << 20);
  std::uint64_t least_free = UINT64_MAX;
  const auto r = wftest::run_paused(
      WFMERGE_BINARY, {"-o", "small/wann_centres.xyz", "centres", "block1.xyz", "block2.xyz"},
      dir.path(), "open:block2.xyz:1", [&](pid_t) {
        struct statvfs vfs;
        ASSERT_EQ(0, ::statvfs("small", &vfs));
        least_free = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
      });
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(0, r->status) << r->err;
  EXPECT_GT(least_free, 2u << 20);
  EXPECT_EQ(read_file("plain.xyz"), read_file("small/wann_centres.xyz"));
}

// A directory that may be written but not listed takes the merged file and
// the summary, as on every system.
TEST(Space, DirectoryThatCannotBeListed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run as another user";
  wftest::TempDir dir;
  two_blocks();
  ::chmod(".", 0755);
  fs::create_directory("drop");
  ASSERT_EQ(0, ::chown("drop", 65534, 65534));
  ASSERT_EQ(0, ::chmod("drop", 0300));
  RunOptions opt;
  opt.unprivileged = true;
  const auto r = wftest::run_program(
      WFMERGE_BINARY, {"-o", "drop/u.mat", "--summary", "drop/run.json", "U", "b1.mat", "b2.mat"},
      dir.path(), opt);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(fs::exists("drop/u.mat"));
  EXPECT_TRUE(fs::exists("drop/run.json"));
}

// ------------------------------------------------ many blocks

// Fewer descriptors than blocks: read in turn, a buffer at a time, the
// blocks beyond the budget are opened again, not every block at every read.
TEST(ManyBlocks, CyclicReadsReopenOnlyBlocksBeyondTheBudget) {
  wftest::TempDir dir;
  // Each block larger than its share of the read buffers (two or three
  // reads each), and a few more blocks than the descriptors allow.
  constexpr int kBlocks = 12, kBands = 10, kKpoints = 100, kDescriptors = 16;
  std::vector<std::string> args = {"U"};
  for (int b = 1; b <= kBlocks; ++b) {
    const std::string name = "b" + std::to_string(b) + ".mat";
    wfbench::write_block(name, wfbench::make_block(9, b, kBands, kKpoints));
    args.push_back(name);
  }
  const auto opens = [&](const RunOptions& limits) {
    const auto r = wftest::run_program(
        WFMERGE_BINARY, args, dir.path(),
        wftest::watched(limits,
                        {"WFTEST_COUNT_OPENS=.mat", "WFTEST_COUNT_FILE=" + dir.path() + "/opens"}));
    EXPECT_EQ(0, r.status) << r.err;
    const std::string count = read_file("opens");
    EXPECT_FALSE(count.empty());
    fs::remove("opens");
    return std::atol(count.c_str());
  };
  const long free_opens = opens({});
  const std::string merged = read_file("wann_u.mat");
  RunOptions limited;
  limited.open_files = kDescriptors;
  limited.open_files_hard = kDescriptors;
  const long limited_opens = opens(limited);
  EXPECT_EQ(merged, read_file("wann_u.mat"));
  // Every block opened again at each of its reads would double the opens;
  // the few beyond the budget add far fewer.
  EXPECT_LE(limited_opens - free_opens, free_opens / 2) << free_opens << " without a limit";
}

}  // namespace
