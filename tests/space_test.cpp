// The space of the merged file: reserved before it is written, ahead in
// steps where its size is not yet known, given back at the commit, and never
// all of the file system's free space.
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

// A centres merge larger than its file system fails at a reservation with
// the same report on both paths, leaving the earlier file and no other.
TEST(Space, CentresLargerThanTheFileSystemFailsAtAReservation) {
  wftest::TempDir dir;
  for (int b = 1; b <= 3; ++b)
    wfbench::write_xyz_block("block" + std::to_string(b) + ".xyz", 7, b, 200000, 10);
  std::vector<std::string> args = {"centres"};
  for (int b = 1; b <= 3; ++b) args.push_back(dir.path() + "/block" + std::to_string(b) + ".xyz");
  const auto full = wftest::run_program(WFMERGE_BINARY, args, dir.path());
  ASSERT_EQ(0, full.status) << full.err;
  const auto size = fs::file_size("wann_centres.xyz");
  const SmallFileSystem small(dir.path() + "/small", "size=16m");
  if (!small.mounted()) GTEST_SKIP() << "no file system can be mounted here";
  ASSERT_GT(size, 16u << 20);
  write_file("small/wann_centres.xyz", kEarlier);
  const auto r = wftest::run_program(WFMERGE_BINARY, args, dir.path() + "/small");
  EXPECT_EQ(2, r.status);
  EXPECT_EQ("wfmerge: centres:110: output file \"wann_centres.xyz\": cannot reserve " +
                std::to_string(size) + " bytes for it: No space left on device\n",
            r.err);
  EXPECT_EQ(kEarlier, read_file("small/wann_centres.xyz"));
  EXPECT_EQ(std::vector<std::string>{"wann_centres.xyz"}, list_dir("small"));
}

// A merge too large for its file system fails without ever taking it below
// 1 MiB free, whether it reserves ahead in steps (centres, pass 1) or all at
// once, and where the file system cannot reserve at all: the free bytes
// after every call that may take space are logged.
TEST(Space, FailingMergeLeavesAMegabyteFree) {
  wftest::TempDir dir;
  for (int b = 1; b <= 3; ++b)
    wfbench::write_xyz_block("block" + std::to_string(b) + ".xyz", 7, b, 200000, 10);
  wfbench::write_block("u1.mat", wfbench::make_block(3, 1, 120, 12));
  wfbench::write_block("u2.mat", wfbench::make_block(3, 2, 120, 12));
  const SmallFileSystem small(dir.path() + "/small", "size=16m");
  if (!small.mounted()) GTEST_SKIP() << "no file system can be mounted here";
  const std::vector<std::vector<std::string>> runs = {
      {"centres", "../block1.xyz", "../block2.xyz", "../block3.xyz"},
      {"U", "../u1.mat", "../u2.mat"}};
  for (const auto& args : runs) {
    for (const bool reserves : {true, false}) {
      SCOPED_TRACE(args[0] + (reserves ? "" : ", on a file system that cannot reserve"));
      fs::remove("space.log");
      RunOptions opt;
      opt.env = {"WFTEST_SPACE_LOG=" + dir.path() + "/space.log"};
      if (!reserves) opt.env.push_back("WFTEST_NO_FALLOCATE=1");
      const auto r = wftest::run_program(WFMERGE_BINARY, args, dir.path() + "/small",
                                         wftest::watched(opt, {}));
      EXPECT_EQ(2, r.status);
      EXPECT_TRUE(wftest::contains(r.err, "No space left on device")) << r.err;
      std::uint64_t least = UINT64_MAX;
      for (const std::string& line : wftest::lines_of(read_file("space.log")))
        least = std::min<std::uint64_t>(least, std::stoull(line));
      ASSERT_NE(UINT64_MAX, least) << "no call that takes space was logged";
      EXPECT_GE(least, 1u << 20);
      EXPECT_TRUE(list_dir("small").empty());
    }
  }
}

// A merge that fits, though steps reserved ahead would not, succeeds.
TEST(Space, CentresThatJustFitsIsWritten) {
  wftest::TempDir dir;
  wfbench::write_xyz_block("block1.xyz", 7, 1, 150000, 10);
  const auto full = wftest::run_program(WFMERGE_BINARY, {"centres", "../block1.xyz"},
                                        (fs::create_directory("plain"), dir.path() + "/plain"));
  ASSERT_EQ(0, full.status) << full.err;
  const std::string merged = read_file("plain/wann_centres.xyz");
  ASSERT_LT(merged.size(), 11u << 20);
  const SmallFileSystem small(dir.path() + "/small", "size=12m");
  if (!small.mounted()) GTEST_SKIP() << "no file system can be mounted here";
  const auto r =
      wftest::run_program(WFMERGE_BINARY, {"centres", "../block1.xyz"}, dir.path() + "/small");
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(merged, read_file("small/wann_centres.xyz"));
  // The space reserved ahead beyond the file was given back.
  struct stat st;
  ASSERT_EQ(0, ::stat("small/wann_centres.xyz", &st));
  EXPECT_LE(static_cast<std::uint64_t>(st.st_blocks) * 512, merged.size() + 65536);
}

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
  wftest::two_blocks();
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

}  // namespace
