// End-to-end cases: the built binary run on the fixture files of one case
// directory (see fixtures/records.py for the layout) in a temporary
// directory, once on each path; standard output, the exit status and every file left behind are
// compared byte for byte, and standard error must hold the expected lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "support/cases.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "wfmerge_version.h"

namespace {

namespace fs = std::filesystem;
using wftest::file_exists;
using wftest::read_file;

std::vector<std::string> case_names() {
  std::vector<std::string> names;
  for (const fs::path& dir : wftest::case_dirs()) names.push_back(dir.filename());
  return names;
}

using wftest::lines_of;

class E2E : public ::testing::TestWithParam<std::string> {};

// The expected file `name` of a case: on the sequential path, where the
// case holds one in expected-sequential/ (what that pass alone gives, as it
// holds every merged matrix in memory), that one.
fs::path expected_file(const fs::path& dir, const char* path, const std::string& name) {
  const fs::path own = dir / "expected-sequential" / name;
  if (std::string_view(path) == "WFMERGE_SEQUENTIAL=1" && fs::exists(own)) return own;
  return dir / "expected" / name;
}

// One case on one path, in a directory of its own.
void check_case(const fs::path& dir, const char* path) {
  SCOPED_TRACE(path);
  wftest::TempDir work;
  // Files and directories by their paths below the working directory (a
  // block set's blocks are directories).
  std::set<std::string> expected_names;
  if (fs::exists(dir / "in")) {
    fs::copy(dir / "in", work.path(), fs::copy_options::recursive);
    for (const auto& e : fs::recursive_directory_iterator(dir / "in"))
      expected_names.insert(fs::relative(e.path(), dir / "in").string());
  }
  wftest::RunOptions options;
  options.env = {path};
  const auto result =
      wftest::run_program(WFMERGE_BINARY, lines_of(read_file(dir / "args")), work.path(), options);

  EXPECT_EQ(std::stoi(read_file(dir / "expected" / "status")), result.status) << result.err;
  if (file_exists(expected_file(dir, path, "stdout"))) {
    // "@VERSION@" stands for the version this build is stamped with.
    std::string expected = read_file(expected_file(dir, path, "stdout"));
    if (const std::size_t at = expected.find("@VERSION@"); at != std::string::npos)
      expected.replace(at, 9, WFMERGE_VERSION);
    EXPECT_EQ(expected, result.out);
  }
  if (file_exists(expected_file(dir, path, "stderr"))) {
    const auto expected = lines_of(read_file(expected_file(dir, path, "stderr")));
    for (const auto& line : expected)
      EXPECT_NE(result.err.find(line), std::string::npos)
          << "standard error lacks: " << line << "\nit holds: " << result.err;
    // Warnings are exactly those expected: none more (a kind names only
    // the first few blocks).
    for (const auto& line : lines_of(result.err)) {
      if (line.rfind("wfmerge: warning: ", 0) != 0) continue;
      EXPECT_NE(std::find(expected.begin(), expected.end(), line), expected.end())
          << "a warning not expected: " << line;
    }
  } else {
    EXPECT_EQ("", result.err);
  }
  for (const auto& e : fs::recursive_directory_iterator(dir / "expected")) {
    const std::string name = fs::relative(e.path(), dir / "expected").string();
    if (name == "stdout" || name == "stderr" || name == "status") continue;
    expected_names.insert(name);
    if (e.is_directory()) continue;
    EXPECT_EQ(read_file(e.path()), read_file(fs::path(work.path()) / name)) << name;
  }
  // Nothing else is left behind: no temporary file, no stray output.
  std::vector<std::string> left;
  for (const auto& e : fs::recursive_directory_iterator(work.path()))
    left.push_back(fs::relative(e.path(), work.path()).string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(std::vector<std::string>(expected_names.begin(), expected_names.end()), left);
}

// Every case on the streamed path, then on the sequential one: both must
// give the same bytes, lines and status.
TEST_P(E2E, MatchesExpected) {
  const fs::path dir = wftest::case_dir(GetParam());
  for (const char* path : {"WFMERGE_SEQUENTIAL=0", "WFMERGE_SEQUENTIAL=1"}) check_case(dir, path);
}

INSTANTIATE_TEST_SUITE_P(Cases, E2E, ::testing::ValuesIn(case_names()),
                         [](const auto& test) { return test.param; });

}  // namespace
