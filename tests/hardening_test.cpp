// Faults, hostile input and interruption: the built binary must end with a
// clear report or a correct result, leave no temporary file behind, and
// never damage an earlier output file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "base/fatal.h"
#include "generator.h"
#include "support/examples.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

using wftest::list_dir;
using wftest::read_file;
using wftest::RunOptions;
using wftest::write_file;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

using wftest::kEarlier;

// The benchmark's medium case: four blocks of 100 bands at 20 k-points,
// about 100 MB of output.
void make_medium_blocks() {
  for (int b = 1; b <= 4; ++b)
    wfbench::write_block("block" + std::to_string(b) + ".mat", wfbench::make_block(5, b, 50, 20));
}

std::vector<std::string> medium_args() {
  return {"U", "block1.mat", "block2.mat", "block3.mat", "block4.mat"};
}

TEST(FaultInjection, WriteFailingPartWayKeepsTheEarlierFile) {
  wftest::TempDir dir;
  make_medium_blocks();
  write_file("wann_u.mat", kEarlier);
  const auto before = list_dir(".");
  RunOptions opt;
  opt.env = {std::string("LD_PRELOAD=") + FAIL_WRITE_SHIM, "FAIL_WRITE_AFTER=5000000",
             "ASAN_OPTIONS=allocator_may_return_null=1:verify_asan_link_order=0"};
  const auto r = wftest::run_program(WFMERGE_BINARY, medium_args(), dir.path(), opt);
  EXPECT_EQ(2, r.status);
  EXPECT_NE(std::string::npos,
            r.err.find("output file \"wann_u.mat\": write failed: No space left on device"))
      << r.err;
  EXPECT_NE(std::string::npos, r.err.find("wfmerge: umatrix:19")) << r.err;
  EXPECT_EQ(kEarlier, read_file("wann_u.mat"));
  EXPECT_EQ(before, list_dir("."));  // no temporary file left
  EXPECT_EQ(std::string::npos, r.out.find("GAME OVER"));
}

TEST(FaultInjection, RefusedAllocationIsReportedExactly) {
  if (kAddressSanitizer) GTEST_SKIP() << "the sanitizer's shadow memory needs the address space";
  wftest::TempDir dir;
  write_file("big.mat", "header\n 1 20000 20000\n");
  write_file("wann_u.mat", kEarlier);
  RunOptions opt;
  opt.address_space = 1LL << 30;
  const auto r = wftest::run_program(WFMERGE_BINARY, {"U", "big.mat"}, dir.path(), opt);
  EXPECT_EQ(2, r.status);
  EXPECT_EQ("wfmerge: umatrix:153: Error allocating 6400000000 bytes: Cannot allocate memory\n",
            r.err);
  EXPECT_EQ(kEarlier, read_file("wann_u.mat"));
  EXPECT_EQ((std::vector<std::string>{"big.mat", "wann_u.mat"}), list_dir("."));
}

// A valid merge whose merged matrices do not fit in memory is streamed, in
// memory that does not grow with them; only the program's own order, which
// holds them all, must give the allocation report.
TEST(FaultInjection, MergeLargerThanMemoryIsStreamed) {
  if (kAddressSanitizer) GTEST_SKIP() << "the sanitizer's shadow memory needs the address space";
  wftest::TempDir dir;
  constexpr int kBands = 884;  // two blocks: 1768 bands, 50 MB of merged matrices
  {
    std::string block =
        "big block\n" + std::string(11 - 1, ' ') + "1" + "         884         884\n\n";
    block += "   0.1000000000  +0.2000000000  +0.3000000000\n";
    std::string column;
    for (int r = 0; r < kBands; ++r) column += "  +0.1250000000  -0.5000000000\n";
    column.replace(2, 1, " ");  // the first record of the matrix has no plus sign
    std::string rest;
    for (int r = 0; r < kBands; ++r) rest += "  +0.1250000000  -0.5000000000\n";
    block += column;
    for (int c = 1; c < kBands; ++c) block += rest;
    write_file("big.mat", block);
  }
  write_file("wann_u.mat", kEarlier);
  RunOptions opt;
  opt.address_space = 40LL << 20;
  opt.env = {"WFMERGE_SEQUENTIAL=0"};
  auto r = wftest::run_program(WFMERGE_BINARY, {"U", "big.mat", "big.mat"}, dir.path(), opt);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(19 + 37 + 47 + 1768LL * 1768 * 31,
            static_cast<long long>(std::filesystem::file_size("wann_u.mat")));
  opt.env = {"WFMERGE_SEQUENTIAL=1"};
  write_file("wann_u.mat", kEarlier);
  r = wftest::run_program(WFMERGE_BINARY, {"U", "big.mat", "big.mat"}, dir.path(), opt);
  EXPECT_EQ(2, r.status);
  EXPECT_EQ("wfmerge: umatrix:153: Error allocating 50013184 bytes: Cannot allocate memory\n",
            r.err);
  EXPECT_EQ(kEarlier, read_file("wann_u.mat"));
}

TEST(FaultInjection, ConsoleThatCannotBeWritten) {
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

// A signal while the merged file is being written ends the run by that
// signal and leaves nothing of it; the earlier file stays as it was.
TEST(Interruption, SignalDuringTheWriteLeavesNothing) {
  wftest::TempDir dir;
  make_medium_blocks();
  write_file("wann_u.mat", kEarlier);
  const auto before = list_dir(".");
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGALRM}) {
    const auto paused = wftest::run_paused(WFMERGE_BINARY, medium_args(), dir.path(), "create:1",
                                           [&](pid_t pid) { ::kill(pid, sig); });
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
TEST(Interruption, SignalIgnoredAtStartStaysIgnored) {
  wftest::TempDir dir;
  make_medium_blocks();
  const auto whole = wftest::run_program(WFMERGE_BINARY, medium_args(), dir.path());
  ASSERT_EQ(0, whole.status) << whole.err;
  const std::string expected = read_file("wann_u.mat");
  write_file("wann_u.mat", kEarlier);
  RunOptions opt;
  opt.ignored = {SIGHUP, SIGINT};
  const auto paused = wftest::run_paused(
      WFMERGE_BINARY, medium_args(), dir.path(), "create:1",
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

struct Hostile {
  const char* name;
  const char* mode;
  std::string content;
  int status;
  const char* message;  // part of standard error; empty: standard error is empty
};

std::string garbage() {
  std::mt19937 rng(11);
  std::string s(4096, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

TEST(HostileInput, Table) {
  const Hostile cases[] = {
      {"garbage.mat", "U", garbage(), 2, "file \"garbage.mat\""},
      {"long.mat", "U", std::string(10 << 20, 'a'), 2,
       "umatrix:143: file \"long.mat\", record 1: record longer than 1 MiB"},
      {"quoted.mat", "U",
       "'Written\nover two records'\n 1 1 1\n\n   0.1000000000  +0.2000000000  +0.3000000000\n"
       "   1.0000000000  +0.0000000000\n",
       0, ""},
      {"nul.mat", "U", std::string("h\n 1\0 1 1\n", 10), 2,
       "umatrix:144: file \"nul.mat\", record 2: bad value \"1\\x00\" where an integer"},
      {"max.mat", "U", "h\n 1 2147483647 2147483647\n", 2,
       "Integer overflow when calculating the amount of memory to allocate"},
      {"negative_kpoints.mat", "U", "h\n -2 1 1\n", 0, ""},
      {"negative_bands.mat", "U", "h\n 1 -1 -1\n", 2, "the band count"},
      {"nul.xyz", "centres", std::string("1\ncomment\nX 0\0 0 0\n", 20), 2,
       "centres:97: file \"nul.xyz\", record 3: bad value \"0\\x00\" where a real number"},
      {"count.xyz", "centres", "2147483647\ncomment\nX 0 0 0\n", 2,
       "centres:67: file \"count.xyz\": end of file after record 3"},
  };
  for (const auto& c : cases) {
    wftest::TempDir dir;
    const std::string out = std::string(c.mode) == "U" ? "wann_u.mat" : "wann_centres.xyz";
    write_file(c.name, c.content);
    write_file(out, kEarlier);
    const auto r = wftest::run_program(WFMERGE_BINARY, {c.mode, c.name}, dir.path());
    EXPECT_EQ(c.status, r.status) << c.name << ": " << r.err;
    if (*c.message == '\0') {
      EXPECT_EQ("", r.err) << c.name;
    } else {
      EXPECT_NE(std::string::npos, r.err.find(c.message)) << c.name << ": " << r.err;
    }
    if (c.status != 0) {
      EXPECT_EQ(kEarlier, read_file(out)) << c.name;
    }
    EXPECT_EQ((std::vector<std::string>{c.name, out}), list_dir(".")) << c.name;
  }
}

TEST(HostileInput, NegativeKpointCountGivesHeaderAndCountsOnly) {
  wftest::TempDir dir;
  write_file("n.mat", "h\n -2 1 1\n");
  ASSERT_EQ(0, wftest::run_program(WFMERGE_BINARY, {"U", "n.mat"}, dir.path()).status);
  EXPECT_EQ(" Written by tolvik\n          -2           1           1\n", read_file("wann_u.mat"));
}

TEST(HostileInput, OutputFileAsItsOwnBlock) {
  wftest::TempDir dir;
  const std::string examples = EXAMPLES_DIR;
  std::filesystem::copy_file(examples + "/block1.xyz", "b1.xyz");
  ASSERT_EQ(0, wftest::run_program(WFMERGE_BINARY, {"centres", "b1.xyz"}, dir.path()).status);
  const std::string first = read_file("wann_centres.xyz");
  // The merged file read as the only block gives itself back: its atoms are
  // re-edited and its comment record is passed over like any other.
  const auto r = wftest::run_program(WFMERGE_BINARY, {"centres", "wann_centres.xyz"}, dir.path());
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(first, read_file("wann_centres.xyz"));
}

// A block file rewritten between the two passes must not place data by
// counts the merge was not sized for. Standard output is a one-page pipe
// filled so far that the merge blocks on its second size line, after pass 1;
// the file is rewritten while it waits.
TEST(HostileInput, BlockFileThatChangesBetweenThePasses) {
  wftest::TempDir dir;
  write_file("changing.mat", "first\n 1 1 1\n");
  write_file("wann_u.mat", kEarlier);
  // Where the second size line begins in the console output.
  const auto plain = wftest::run_program(WFMERGE_BINARY, {"U", "changing.mat"}, dir.path());
  const std::size_t room = plain.out.find(" Final # of kpoints");
  ASSERT_NE(std::string::npos, room) << plain.out;
  write_file("changing.mat", "first\n 1 1 1\n");

  auto held =
      wftest::start_with_console_room(WFMERGE_BINARY, {"U", "changing.mat"}, dir.path(), room);
  ASSERT_TRUE(wftest::wait_until_console_full(held)) << "the merge never reached its size lines";
  write_file("changing.mat", "second\n 1 3 3\n");
  const auto r = wftest::drain_and_finish(held);
  EXPECT_EQ(2, r.status);
  EXPECT_EQ(plain.out.substr(0, plain.out.find(" Reading")) + " Reading changing.mat\n", r.out);
  EXPECT_EQ(
      "wfmerge: umatrix:161: file \"changing.mat\": the file changed during the merge: its counts "
      "record now holds 1 3 3, where it held 1 1 1\n",
      r.err);
  EXPECT_EQ(kEarlier, read_file("wann_u.mat"));
  EXPECT_EQ((std::vector<std::string>{"changing.mat", "wann_u.mat"}), list_dir("."));
}

}  // namespace
