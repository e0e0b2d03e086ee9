// Signals: a run interrupted leaves nothing and the earlier file; a signal
// the caller ignored stays ignored; one after the commit says the file is
// in place; a fault of the program is a crash, one sent by another process
// an interruption.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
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

namespace {

// A signal while the merged file is being written ends the run by that
// signal and leaves nothing of it; the earlier file stays as it was.
TEST(Signals, SignalDuringTheWriteLeavesNothing) {
  wftest::TempDir dir;
  wftest::make_medium_blocks();
  write_file("wann_u.mat", kEarlier);
  const auto before = list_dir(".");
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGALRM}) {
    const auto paused = wftest::run_paused(WFMERGE_BINARY, wftest::medium_args(), dir.path(),
                                           "create:1", [&](pid_t pid) { ::kill(pid, sig); });
    ASSERT_TRUE(paused.has_value()) << "the merge never created its output";
    const auto& r = *paused;
    EXPECT_EQ(128 + sig, r.status) << "signal " << sig << ": " << r.err;
    EXPECT_NE(std::string::npos, r.err.find("interrupted")) << r.err;
    EXPECT_EQ(kEarlier, read_file("wann_u.mat"));
    EXPECT_EQ(before, list_dir("."));
  }
}

// A signal that the caller ignored (nohup, a background job) stays ignored:
// the merge goes on and puts its file in place.
TEST(Signals, SignalIgnoredAtStartStaysIgnored) {
  wftest::TempDir dir;
  wftest::make_medium_blocks();
  const auto whole = wftest::run_program(WFMERGE_BINARY, wftest::medium_args(), dir.path());
  ASSERT_EQ(0, whole.status) << whole.err;
  const std::string expected = read_file("wann_u.mat");
  write_file("wann_u.mat", kEarlier);
  RunOptions opt;
  opt.ignored = {SIGHUP, SIGINT};
  const auto paused = wftest::run_paused(
      WFMERGE_BINARY, wftest::medium_args(), dir.path(), "create:1",
      [](pid_t pid) {
        ::kill(pid, SIGHUP);
        ::kill(pid, SIGINT);
      },
      opt);
  ASSERT_TRUE(paused.has_value()) << "the merge never created its output";
  EXPECT_EQ(0, paused->status) << paused->err;
  EXPECT_EQ(whole.out, paused->out);
  EXPECT_EQ(expected, read_file("wann_u.mat"));
}

// A signal that arrives once the merged file is in place (here while the
// banner waits on a full console pipe) says so.
TEST(Signals, SignalAfterTheFileIsInPlace) {
  wftest::TempDir dir;
  write_file("b1.mat", example("block1.mat"));
  write_file("wann_u.mat", kEarlier);
  const auto plain = wftest::run_program(WFMERGE_BINARY, {"U", "b1.mat"}, dir.path());
  const std::string merged = read_file("wann_u.mat");
  write_file("wann_u.mat", kEarlier);
  const std::size_t room = plain.out.rfind("\n\n GAME OVER") + 1;  // the banner's first record

  auto held = wftest::start_with_console_room(WFMERGE_BINARY, {"U", "b1.mat"}, dir.path(), room);
  ASSERT_TRUE(wftest::wait_until_console_full(held));
  // The console is full before the file is put in place: wait for that too.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (read_file("wann_u.mat") != merged && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ::kill(held.started.pid, SIGTERM);
  const auto r = wftest::drain_and_finish(held);
  EXPECT_EQ(128 + SIGTERM, r.status);
  EXPECT_EQ(
      "wfmerge: interrupted by a signal after the merged file was put in place as "
      "\"wann_u.mat\"\n",
      r.err);
  EXPECT_EQ(merged, read_file("wann_u.mat"));
  EXPECT_EQ((std::vector<std::string>{"b1.mat", "wann_u.mat"}), list_dir("."));
}

// A crash is named as one, not as an interruption, and still takes back
// what the run made.
TEST(Signals, CrashIsNotReportedAsAnInterruption) {
#if defined(WFMERGE_SANITIZED)
  GTEST_SKIP() << "a sanitizer reports faults of the program itself";
#endif
  wftest::TempDir dir;
  write_file("b1.mat", example("block1.mat"));
  write_file("wann_u.mat", kEarlier);
  // A real fault of the process where it would otherwise pause: once the
  // merged file exists (a named temporary file is registered for removal
  // right after its creation; a file without a name needs none).
  const std::string at = wftest::unnamed_files() ? "create:1" : "read:b1.mat:2:1";
  const auto r = wftest::run_program(
      WFMERGE_BINARY, {"U", "b1.mat"}, dir.path(),
      wftest::watched({}, {"WFTEST_PAUSE_AT=" + at, "WFTEST_FAULT_AT_PAUSE=0"}));
  EXPECT_EQ(128 + SIGSEGV, r.status);
  EXPECT_TRUE(contains(r.err,
                       "wfmerge: internal error: the program crashed (SIGSEGV); no output file "
                       "was replaced"))
      << r.err;
  EXPECT_FALSE(contains(r.err, "interrupted")) << r.err;
  EXPECT_EQ(kEarlier, read_file("wann_u.mat"));
  EXPECT_TRUE(temporaries(".").empty());
}

// SIGSEGV sent by another process is an interruption, not a crash.
TEST(Signals, SegvFromAnotherProcessIsAnInterruption) {
#if defined(WFMERGE_SANITIZED)
  GTEST_SKIP() << "a sanitizer takes SIGSEGV for its own report";
#endif
  wftest::TempDir dir;
  wftest::two_blocks();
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

}  // namespace
