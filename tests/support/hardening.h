// Helpers that several files of the hardening suite share: blocks to merge,
// and checks of what a run left.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "generator.h"
#include "support/examples.h"
#include "support/run_program.h"
#include "support/small_file_system.h"
#include "support/temp_dir.h"

namespace wftest {

// The two example blocks of mode U as b1.mat and b2.mat, in the current
// directory.
inline void two_blocks() {
  write_file("b1.mat", example("block1.mat"));
  write_file("b2.mat", example("block2.mat"));
}

// Four blocks of 50 bands at 20 k-points, block1.mat to block4.mat: about
// 25 MB of output, enough for a run to be caught while it writes.
inline void make_medium_blocks() {
  for (int b = 1; b <= 4; ++b)
    wfbench::write_block("block" + std::to_string(b) + ".mat", wfbench::make_block(5, b, 50, 20));
}

inline std::vector<std::string> medium_args() {
  return {"U", "block1.mat", "block2.mat", "block3.mat", "block4.mat"};
}

// The permission bits of `path`, or 0 where it cannot be read.
inline mode_t mode_of(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Two long texts equal, or where the first difference lies (a diff of
// megabytes would take the test's memory).
inline ::testing::AssertionResult same_text(const std::string& expected,
                                            const std::string& actual) {
  if (expected == actual) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  return ::testing::AssertionFailure()
         << "sizes " << expected.size() << " and " << actual.size() << ", first difference at "
         << at << ": expected \"" << expected.substr(at, 60) << "\", got \""
         << actual.substr(at, 60) << "\"";
}

}  // namespace wftest

// The helpers that every file of the hardening suite uses, by their short
// names.
namespace fs = std::filesystem;
using wftest::contains;
using wftest::example;
using wftest::kEarlier;
using wftest::lines_of;
using wftest::list_dir;
using wftest::read_file;
using wftest::RunOptions;
using wftest::SmallFileSystem;
using wftest::temporaries;
using wftest::write_file;
