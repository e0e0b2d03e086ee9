// What a run leaves beside its target: nothing when it ends, and what a
// killed run left is removed by the next, but never a file that is not one
// of its own (a block named like a leftover, a short temporary name, a file
// put at the temporary name).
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
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "generator.h"
#include "support/examples.h"
#include "support/hardening.h"
#include "support/run_program.h"
#include "support/small_file_system.h"
#include "support/temp_dir.h"

namespace {

// A run killed between naming its file and renaming it leaves the file
// under its temporary name; the next run in that directory removes it, but
// never the file of a run still going.
//
// Where the output has no name until the commit, the runs are stopped once
// it is named there, and hold its lock. Where it is named from the start
// (the portable build), they are stopped once it is made, empty and not
// yet locked: the killed run's file is then dated two minutes back, as an
// empty file is removed only once a minute old, and the held run's file is
// kept for its youth.
TEST(Leftovers, SigkillAtTheCommitIsCleanedUpByTheNextRun) {
  wftest::TempDir dir;
  write_file("b1.mat", example("block1.mat"));
  write_file("b2.mat", example("block2.mat"));
  write_file("wann_u.mat", kEarlier);
  const std::vector<std::string> args = {"U", "b1.mat", "b2.mat"};
  const std::string named = wftest::unnamed_files() ? "link:1" : "create:1";
  const auto killed = wftest::run_paused(WFMERGE_BINARY, args, dir.path(), named,
                                         [](pid_t pid) { ::kill(pid, SIGKILL); });
  if (!killed.has_value()) GTEST_SKIP() << "no unnamed files here: the commit makes no link";
  EXPECT_EQ(128 + SIGKILL, killed->status);
  EXPECT_EQ(kEarlier, read_file("wann_u.mat"));
  const auto leftover = temporaries(".");
  ASSERT_EQ(1u, leftover.size());
  if (!wftest::unnamed_files()) {
    const timespec old[2] = {{::time(nullptr) - 120, 0}, {::time(nullptr) - 120, 0}};
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, leftover[0].c_str(), old, 0));
  }

  // The next run removes the leftover and comes to its own commit, where it
  // is held; a third run meanwhile leaves the held run's file alone.
  const auto held = wftest::start_program(WFMERGE_BINARY, args, dir.path(),
                                          wftest::watched({}, {"WFTEST_PAUSE_AT=" + named}));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(held.pid), &info, WSTOPPED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == held.pid)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const auto live = temporaries(".");
  ASSERT_EQ(1u, live.size());
  EXPECT_NE(leftover, live);
  const auto third = wftest::run_program(WFMERGE_BINARY, args, dir.path());
  EXPECT_EQ(0, third.status) << third.err;
  EXPECT_EQ(live, temporaries("."));
  ::kill(held.pid, SIGCONT);
  const auto second = wftest::finish_program(held);
  EXPECT_EQ(0, second.status) << second.err;
  EXPECT_TRUE(temporaries(".").empty());
  EXPECT_NE(kEarlier, read_file("wann_u.mat"));
}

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
  wftest::two_blocks();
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

// A file system whose names are too short for the target's own temporary
// names (as on one that allows 143 characters): the merged file takes the
// short ones, on both paths, and is put in place with nothing left beside.
TEST(Leftovers, NamesTooLongForTheFileSystemTakeTheShortTemporaryName) {
  std::vector<bool> named_from_start = {true};
  if (wftest::unnamed_files()) named_from_start.push_back(false);
  for (const bool no_tmpfile : named_from_start) {
    SCOPED_TRACE(no_tmpfile ? "named from the start" : "named at the commit");
    wftest::TempDir dir;
    wftest::two_blocks();
    const auto plain = wftest::run_program(WFMERGE_BINARY, {"U", "b1.mat", "b2.mat"}, dir.path());
    ASSERT_EQ(0, plain.status) << plain.err;
    const std::string output = std::string(140, 'o');
    write_file(output, kEarlier);
    std::vector<std::string> env = {"WFTEST_NAME_MAX=143"};
    if (no_tmpfile) env.push_back("WFTEST_NO_TMPFILE=1");
    const auto r = wftest::run_program(WFMERGE_BINARY, {"-o", output, "U", "b1.mat", "b2.mat"},
                                       dir.path(), wftest::watched({}, env));
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(read_file("wann_u.mat"), read_file(output));
    EXPECT_TRUE(temporaries(".").empty());
    for (const auto& e : fs::directory_iterator(".")) {
      const std::string name = e.path().filename().string();
      EXPECT_EQ(std::string::npos, name.find(".wfmerge-")) << name;
    }
  }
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
    wftest::two_blocks();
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

}  // namespace
