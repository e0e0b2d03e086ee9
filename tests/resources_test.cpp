// The run within its rations: memory refused or too small for the arrays,
// descriptor limits from 3 up, and many blocks read in turn.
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

namespace {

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

// Blocks that claim more than any memory holds, and then end: the default
// path names the block's fault within a small address space, never asking
// for the merged matrices; the sequential pass, which holds them all, asks
// and reports the refused allocation exactly.
TEST(Resources, ClaimedSizesCostNothingOnTheDefaultPath) {
  if (kAddressSanitizer) GTEST_SKIP() << "the sanitizer's shadow memory needs the address space";
  struct Case {
    std::string mode, block, output, fault, allocation;
  };
  const std::vector<Case> cases = {
      {"U", "header\n 1 20000 20000\n", "wann_u.mat",
       "umatrix:167: file \"big\": end of file after record 2, before all values were read",
       "umatrix:153: Error allocating 6400000000 bytes: Cannot allocate memory"},
      {"U_dis", "header\n 1 20000 20000\n", "wann_u_dis.mat",
       "umatrix:167: file \"big\": end of file after record 2, before all values were read",
       "umatrix:153: Error allocating 6400000000 bytes: Cannot allocate memory"},
      // 35 bytes that claim 10^8 R vectors: their degeneracies are read as
      // the file gives them, never held.
      {"hr", " h\n1\n100000000\n100000000*1\n", "wann_hr.dat",
       "hamiltonian:236: file \"big\": end of file after record 4, before all values were read",
       "hamiltonian:223: Error allocating 1600000000 bytes: Cannot allocate memory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    wftest::TempDir dir;
    write_file("big", c.block);
    write_file(c.output, kEarlier);
    RunOptions opt;
    opt.address_space = 200LL << 20;
    const auto r = wftest::run_program(WFMERGE_BINARY, {c.mode, "big"}, dir.path(), opt);
    EXPECT_EQ(2, r.status);
    EXPECT_EQ("wfmerge: " + (wftest::sequential_run() ? c.allocation : c.fault) + "\n", r.err);
    EXPECT_EQ(kEarlier, read_file(c.output));
    EXPECT_EQ((std::vector<std::string>{"big", c.output}), list_dir("."));
  }
}

// A large merge whose last block holds one bad value: the default path
// names it, in memory far below the merged matrices (46 MB); the sequential
// pass, which holds them, cannot.
TEST(Resources, BadValueOfALargeMergeIsNamedInLittleMemory) {
  if (kAddressSanitizer) GTEST_SKIP() << "the sanitizer's shadow memory needs the address space";
  wftest::TempDir dir;
  std::vector<std::string> args = {"hr"};
  constexpr int kBlocks = 20;
  for (int b = 1; b <= kBlocks; ++b) {
    const std::string name = "b" + std::to_string(b) + ".dat";
    wfbench::write_hr_block(name, 7, b, 6, 200);
    args.push_back(name);
  }
  std::string last = read_file("b20.dat");
  last.replace(last.size() - 4, 1, "x");  // in the last value of the last record
  write_file("b20.dat", last);
  write_file("wann_hr.dat", kEarlier);
  RunOptions opt;
  opt.address_space = 40LL << 20;
  const auto r = wftest::run_program(WFMERGE_BINARY, args, dir.path(), opt);
  EXPECT_EQ(2, r.status);
  if (wftest::sequential_run())
    EXPECT_TRUE(contains(r.err, "hamiltonian:223: Error allocating 46080000 bytes")) << r.err;
  else
    EXPECT_TRUE(contains(r.err, "hamiltonian:236: file \"b20.dat\", record 7217: bad value"))
        << r.err;
  EXPECT_EQ(kEarlier, read_file("wann_hr.dat"));
}

// A valid merge whose merged matrices do not fit in memory is streamed, in
// memory that does not grow with them; only the program's own order, which
// holds them all, must give the allocation report.
TEST(Resources, MergeLargerThanMemoryIsStreamed) {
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

// Under a limit of 8 descriptors, of which the standard streams take three:
// merges of 5, 8 and 300 blocks all stream (no warning that they do not)
// and give the file that an unlimited run gives, in mode U and in mode hr,
// whose streamed pass holds every block open too.
TEST(Resources, SmallDescriptorLimitStillStreams) {
  for (const bool hr : {false, true}) {
    for (const int blocks : {5, 8, 300}) {
      SCOPED_TRACE(std::to_string(blocks) + (hr ? " Hamiltonians" : " unitary-matrix blocks"));
      wftest::TempDir dir;
      std::vector<std::string> args = {hr ? "hr" : "U"};
      for (int b = 1; b <= blocks; ++b) {
        const std::string name = "b" + std::to_string(b) + (hr ? ".dat" : ".mat");
        if (hr)
          wfbench::write_hr_block(name, 11, b, b % 3, 3);
        else
          wfbench::write_block(name, wfbench::make_block(11, b, 1 + b % 3, 3));
        args.push_back(name);
      }
      const std::string output = hr ? "wann_hr.dat" : "wann_u.mat";
      const auto plain = wftest::run_program(WFMERGE_BINARY, args, dir.path());
      ASSERT_EQ(0, plain.status) << plain.err;
      const std::string merged = read_file(output);
      write_file(output, kEarlier);
      RunOptions opt;
      opt.open_files = 8;
      const auto r = wftest::run_program(WFMERGE_BINARY, args, dir.path(), opt);
      EXPECT_EQ(0, r.status) << r.err;
      EXPECT_EQ(plain.out, r.out);
      EXPECT_EQ(plain.err, r.err);  // no word of giving up streaming
      EXPECT_TRUE(wftest::same_text(merged, read_file(output)));
    }
  }
}

// Descriptor limits that leave little or nothing for the blocks: a merge
// or one report line, never a crash. A limit above the soft one is taken.
TEST(Resources, DescriptorLimitsEndInAMergeOrAReport) {
  wftest::TempDir dir;
  write_file("b1.mat", example("block1.mat"));
  write_file("b2.mat", example("block2.mat"));
  const auto plain = wftest::run_program(WFMERGE_BINARY, {"U", "b1.mat", "b2.mat"}, dir.path());
  ASSERT_EQ(0, plain.status) << plain.err;
  const std::string merged = read_file("wann_u.mat");
  struct Limit {
    long long soft, hard;
    int inherited;
  };
  for (const Limit& l : {Limit{4, 4, 0}, Limit{5, 5, 0}, Limit{6, 6, 0}, Limit{24, 4096, 17},
                         Limit{1024, 8192, 1017}}) {
    SCOPED_TRACE(std::to_string(l.soft) + "/" + std::to_string(l.hard) + " with " +
                 std::to_string(l.inherited) + " inherited");
#if defined(WFMERGE_SANITIZED)
    // The sanitizers' own checks need descriptors of their own: under the
    // tightest limits they, not the program, fail.
    if (l.soft < 8) continue;
#endif
    write_file("wann_u.mat", kEarlier);
    RunOptions opt;
    opt.open_files = l.soft;
    opt.open_files_hard = l.hard;
    opt.inherited = l.inherited;
    const auto r = wftest::run_program(WFMERGE_BINARY, {"U", "b1.mat", "b2.mat"}, dir.path(), opt);
    ASSERT_TRUE(r.status == 0 || r.status == 2) << r.status << ": " << r.err;
    EXPECT_FALSE(contains(r.err, "signal")) << r.err;
    if (r.status == 0) {
      EXPECT_EQ(merged, read_file("wann_u.mat"));
    } else {
      EXPECT_TRUE(contains(r.err, "Too many open files")) << r.err;
      EXPECT_EQ(kEarlier, read_file("wann_u.mat"));
    }
    // Where the hard limit leaves room, the merge streams as without one.
    if (l.hard > 64) {
      EXPECT_EQ(plain.err, r.err);
    }
  }
}

// Fewer descriptors than blocks: read in turn, a buffer at a time, the
// blocks beyond the budget are opened again, not every block at every read.
TEST(Resources, CyclicReadsReopenOnlyBlocksBeyondTheBudget) {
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
