// The streamed pass on its own, on every end-to-end case of mode U: where
// the merge succeeds, the streamed pass writes the expected file by itself
// (it does not leave the work to the sequential pass); where the merge
// fails, it gives up and leaves no file behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "records/records.h"
#include "support/temp_dir.h"
#include "umatrix/layout.h"

namespace {

namespace fs = std::filesystem;
using namespace wfmerge;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(StreamedPass, EveryEndToEndCaseOfModeU) {
  int streamed = 0;
  for (const auto& e : fs::directory_iterator(E2E_CASES)) {
    const fs::path dir = e.path();
    const auto args = lines_of(wftest::read_file(dir / "args"));
    if (args.empty() || args[0] != "U") continue;
    SCOPED_TRACE(dir.filename().string());
    const int status = std::stoi(wftest::read_file(dir / "expected" / "status"));
    wftest::TempDir work;
    if (fs::exists(dir / "in"))
      for (const auto& f : fs::directory_iterator(dir / "in"))
        fs::copy_file(f.path(), fs::path(work.path()) / f.path().filename());
    Progress progress(-1);
    std::unique_ptr<OutputFile> out;
    try {
      OutputFile console("console.txt", Where{"test", 1});
      const umatrix::Plan plan =
          umatrix::first_pass(std::vector<std::string>(args.begin() + 1, args.end()), console);
      out = umatrix::streamed_pass(plan, progress);
    } catch (const FatalError&) {
    } catch (const umatrix::StreamAbandoned&) {
    }
    if (status != 0) {
      EXPECT_EQ(nullptr, out);
      continue;
    }
    ASSERT_NE(nullptr, out);
    out->commit(Where{"test", 2});
    EXPECT_EQ(wftest::read_file(dir / "expected" / "wann_u.mat"), wftest::read_file("wann_u.mat"));
    ++streamed;
  }
  EXPECT_GE(streamed, 10);
}

}  // namespace
