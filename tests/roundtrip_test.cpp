// Round trip of random valid blocks: every element of the merged file reads
// back as the block's value (the generator's values carry the ten decimals a
// field holds), every element outside the diagonal blocks is zero, the
// k-points are the last block's, and merging the merged file alone as its
// only block reproduces it byte for byte.
#include <gtest/gtest.h>

#include <charconv>
#include <complex>
#include <random>
#include <sstream>

#include "generator.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

double field(const std::string& line, std::size_t index) {
  std::string f = line.substr(index * 15, 15);
  f.erase(0, f.find_first_not_of(' '));
  if (!f.empty() && f[0] == '+') f.erase(0, 1);
  double v = 0;
  const auto r = std::from_chars(f.data(), f.data() + f.size(), v);
  EXPECT_EQ(std::errc(), r.ec) << '"' << line << '"';
  return v;
}

TEST(RoundTrip, RandomBlocksMergeAndReadBack) {
  std::mt19937 rng(2026);
  for (int trial = 0; trial < 12; ++trial) {
    wftest::TempDir dir;
    const int nblocks = 1 + static_cast<int>(rng() % 4);
    const int nkpt = 1 + static_cast<int>(rng() % 4);
    std::vector<wfbench::BlockData> blocks;
    std::vector<std::string> args = {"U"};
    int n = 0;
    for (int b = 1; b <= nblocks; ++b) {
      const int nbnd = static_cast<int>(rng() % 7);  // a block of no bands now and then
      blocks.push_back(wfbench::make_block(static_cast<std::uint64_t>(trial), b, nbnd, nkpt));
      args.push_back("b" + std::to_string(b) + ".mat");
      wfbench::write_block(args.back(), blocks.back());
      n += nbnd;
    }
    auto r = wftest::run_program(WFMERGE_BINARY, args, dir.path());
    ASSERT_EQ(0, r.status) << r.err;

    std::istringstream in(wftest::read_file("wann_u.mat"));
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(" Written by tolvik", line);
    std::getline(in, line);
    char counts[40];
    std::snprintf(counts, sizeof counts, "%12d%12d%12d", nkpt, n, n);
    EXPECT_EQ(counts, line);
    for (int k = 0; k < nkpt; ++k) {
      std::getline(in, line);
      EXPECT_EQ("", line);
      std::getline(in, line);
      for (int c = 0; c < 3; ++c)
        EXPECT_EQ(blocks.back().kpts[static_cast<std::size_t>(3 * k + c)], field(line, c));
      if (n == 0) {
        std::getline(in, line);
        EXPECT_EQ("", line);
      }
      for (int col = 0; col < n; ++col) {
        for (int row = 0; row < n; ++row) {
          ASSERT_TRUE(std::getline(in, line));
          std::complex<double> want = 0;
          int offset = 0;
          for (const auto& b : blocks) {
            if (row >= offset && row < offset + b.nbnd && col >= offset && col < offset + b.nbnd)
              want = b.matrices[static_cast<std::size_t>(k * b.nbnd * b.nbnd +
                                                         (col - offset) * b.nbnd + row - offset)];
            offset += b.nbnd;
          }
          EXPECT_EQ(want.real(), field(line, 0)) << "k " << k << " (" << row << "," << col << ")";
          EXPECT_EQ(want.imag(), field(line, 1)) << "k " << k << " (" << row << "," << col << ")";
        }
      }
    }
    EXPECT_FALSE(std::getline(in, line)) << "records after the last k-point";

    const std::string merged = wftest::read_file("wann_u.mat");
    r = wftest::run_program(WFMERGE_BINARY, {"U", "wann_u.mat"}, dir.path());
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ(merged, wftest::read_file("wann_u.mat"));
  }
}

}  // namespace
