// The summary of --summary: where it may go, that it lives as the merged
// file does (links, FIFOs, devices, modes, long names, signals), and that it
// always describes this run and tells the truth.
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
#include "support/hardening.h"
#include "support/run_program.h"
#include "support/small_file_system.h"
#include "support/temp_dir.h"

namespace {

// A summary of an earlier run, as a later run must never leave in place.
const std::string kStaleSummary = "{\"status\": \"merged\", \"stale\": true}\n";

// Links are followed, and a FIFO or a device is written in place: /dev/null
// stays the device it is, a FIFO's reader gets the document.
TEST(Summary, LinksFifosAndDevicesAsTheMergedFile) {
  wftest::TempDir dir;
  wftest::two_blocks();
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
  wftest::two_blocks();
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
  wftest::two_blocks();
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
  wftest::two_blocks();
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
  wftest::two_blocks();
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

// A summary named as a block, however the name is spelled, or over a file
// that holds no summary (a block that was meant as one, "--summary b1.mat
// b2.mat"), is refused before anything is read or written: every block
// and the earlier merged file stay as they were.
TEST(Summary, NeverWrittenOverABlock) {
  wftest::TempDir dir;
  wftest::two_blocks();
  fs::create_symlink("b2.mat", "link.json");
  fs::create_directory("sub");
  const std::string b1 = read_file("b1.mat"), b2 = read_file("b2.mat");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::string named = "\" is the file of block ";
  const std::string rest =
      ", which this run reads and never writes; give the summary a name of its own "
      "(--summary=FILE takes the next word as FILE)\n";
  const std::vector<Case> cases = {
      {{"--summary", "b1.mat", "U", "b1.mat", "b2.mat"},
       "wfmerge: the summary \"b1.mat" + named + "1, \"b1.mat\"" + rest},
      {{"--summary=./b2.mat", "U", "b1.mat", "b2.mat"},
       "wfmerge: the summary \"./b2.mat" + named + "2, \"b2.mat\"" + rest},
      {{"--summary", "link.json", "U", "b1.mat", "sub/../b2.mat"},
       "wfmerge: the summary \"link.json" + named + "2, \"sub/../b2.mat\"" + rest},
      // A block that does not exist is not made by the summary either.
      {{"--summary", "sub/new.mat", "U", "b1.mat", "./sub/new.mat"},
       "wfmerge: the summary \"sub/new.mat" + named + "2, \"./sub/new.mat\"" + rest},
      {{"--strict", "-q", "U", "--summary", "b1.mat", "b2.mat"},
       "wfmerge: the summary \"b1.mat\" would replace a file that holds no summary (it does not "
       "begin with \"{\"); a block named after --summary is taken as its FILE. Give the summary "
       "a name of its own, or remove the file first\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    write_file("wann_u.mat", kEarlier);
    const auto r = wftest::run_program(WFMERGE_BINARY, c.args, dir.path());
    EXPECT_EQ(2, r.status);
    EXPECT_EQ("", r.out);
    EXPECT_EQ(c.err, r.err);
    EXPECT_EQ(b1, read_file("b1.mat"));
    EXPECT_EQ(b2, read_file("b2.mat"));
    EXPECT_EQ(kEarlier, read_file("wann_u.mat"));
    EXPECT_FALSE(fs::exists("sub/new.mat"));
    EXPECT_TRUE(temporaries(".").empty());
  }
  // An empty file, as a workflow manager makes one to hold the log, and an
  // earlier summary are replaced.
  for (const std::string& before : {std::string(), kStaleSummary}) {
    write_file("run.json", before);
    const auto r = wftest::run_program(
        WFMERGE_BINARY, {"--summary", "run.json", "U", "b1.mat", "b2.mat"}, dir.path());
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_TRUE(contains(read_file("run.json"), "\"status\": \"merged\"")) << before;
  }
}

// Interrupted while the summary itself is written: nothing of it is left.
TEST(Summary, SignalWhileItIsWrittenLeavesNothing) {
  wftest::TempDir dir;
  wftest::two_blocks();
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
  wftest::two_blocks();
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
  wftest::two_blocks();
  const mode_t before = ::umask(027);
  const auto fresh = wftest::run_program(
      WFMERGE_BINARY, {"--summary", "new.json", "U", "b1.mat", "b2.mat"}, dir.path());
  ::umask(before);
  EXPECT_EQ(0, fresh.status) << fresh.err;
  EXPECT_EQ(0640u, wftest::mode_of("new.json"));
  write_file("kept.json", kStaleSummary);
  ASSERT_EQ(0, ::chmod("kept.json", 0600));
  const auto kept = wftest::run_program(
      WFMERGE_BINARY, {"--summary", "kept.json", "U", "b1.mat", "b2.mat"}, dir.path());
  EXPECT_EQ(0, kept.status) << kept.err;
  EXPECT_EQ(0600u, wftest::mode_of("kept.json"));
  EXPECT_TRUE(contains(read_file("kept.json"), "\"status\": \"merged\""));
}

// A refused output directory is named in the summary.
TEST(Summary, NamesARefusedOutput) {
  wftest::TempDir dir;
  wftest::two_blocks();
  fs::create_directory("results");
  const auto r = wftest::run_program(
      WFMERGE_BINARY, {"-o", "results", "--summary", "run.json", "U", "b1.mat"}, dir.path());
  EXPECT_EQ(2, r.status);
  EXPECT_TRUE(contains(read_file("run.json"), "\"name\": \"results\"")) << read_file("run.json");
}

}  // namespace
