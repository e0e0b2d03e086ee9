// The files a run writes, checked against each other and against its
// blocks before anything is read.
#include "files/run_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/fatal.h"
#include "support/record_io.h"
#include "support/temp_dir.h"

namespace {

using namespace wfmerge;
namespace fs = std::filesystem;
using wftest::report_of;
using wftest::write_file;

TEST(RunFiles, OutputsThatAreOneFileOrABlockAreRefused) {
  wftest::TempDir dir;
  write_file("b1.mat", "b1");
  fs::create_symlink("b1.mat", "link.json");
  const std::vector<std::string> blocks = {"b1.mat", "b2.mat"};
  const auto check = [&](const std::string& merged, const std::string& summary) {
    const NamedOutput outputs[] = {{"the merged file", merged, false, ""},
                                   {"the summary", summary, true, " (a hint)"}};
    return report_of([&] { check_run_files(outputs, blocks); });
  };
  EXPECT_EQ("no failure", check("wann_u.mat", "run.json"));
  // The merged file may be a block (warned of when the blocks are counted).
  EXPECT_EQ("no failure", check("b1.mat", "run.json"));
  EXPECT_EQ(
      "wfmerge: the summary \"./x.mat\" and the merged file are the same file; give the summary "
      "a name of its own\n",
      check("x.mat", "./x.mat"));
  EXPECT_EQ(
      "wfmerge: the summary \"link.json\" is the file of block 1, \"b1.mat\", which this run "
      "reads and never writes; give the summary a name of its own (a hint)\n",
      check("wann_u.mat", "link.json"));
  // A block that does not exist yet is not to be made by an output either.
  EXPECT_EQ(
      "wfmerge: the summary \"./b2.mat\" is the file of block 2, \"b2.mat\", which this run "
      "reads and never writes; give the summary a name of its own (a hint)\n",
      check("wann_u.mat", "./b2.mat"));
}

}  // namespace
