// What a streamed pass shares with the skeleton: the console lines counted
// by a reading that keeps nothing, and the blocks it holds open, held to
// what pass 1 found.
#include "passes/streamed_pass.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/identity.h"
#include "files/output_file.h"
#include "support/temp_dir.h"

namespace {

using namespace wfmerge;

TEST(PassLines, CountedOrWrittenAndTheFaultCarriesThem) {
  wftest::TempDir dir;
  {
    OutputFile out("lines.txt", {"test", 1});
    PassLines written(&out);
    written.reading("b1", {"test", 2});
    written.placed();
    written.reading("b2", {"test", 2});
    out.commit({"test", 3});
  }
  EXPECT_EQ(" Reading b1\n Reading b2\n", wftest::read_file("lines.txt"));
  PassLines counted(nullptr);
  counted.reading("b1", {"test", 2});
  counted.placed();
  counted.reading("b2", {"test", 2});
  try {
    counted.fault(FatalError({"test", 4}, "file \"b2\"", 1, "bad"));
    FAIL();
  } catch (const BlockFault& f) {
    EXPECT_EQ(1u, f.blocks);
    EXPECT_TRUE(f.reading);
    EXPECT_EQ("wfmerge: test:4: file \"b2\", record 1: bad\n", f.error.report());
  }
}

struct Named {
  std::string name;
  FileIdentity identity;
};

TEST(OpenBlocks, TheFirstChangedBlockIsReportedInBlockOrder) {
  wftest::TempDir dir;
  std::vector<Named> blocks = {{"b1", {}}, {"b2", {}}, {"b3", {}}};
  for (Named& b : blocks) {
    wftest::write_file(b.name, "x\n");
    ASSERT_TRUE(identity_of(b.name, b.identity));
  }
  OpenBlocks files(std::span<const Named>(blocks), {"test", 1});
  ASSERT_EQ(3u, files.size());
  EXPECT_EQ("x", files[1].take_record({"test", 2}));
  EXPECT_NO_THROW(files.read_all([] {}, {"test", 3}));
  // Blocks 2 and 3 rewritten while the pass reads: block 2's change is met.
  try {
    files.read_all(
        [&] {
          wftest::write_file("b3", "longer\n");
          wftest::write_file("b2", "longer\n");
        },
        {"test", 3});
    FAIL() << "no change seen";
  } catch (const BlockChanged& changed) {
    EXPECT_EQ(1u, changed.block);
    EXPECT_NE(std::string::npos, changed.error.report().find("file \"b2\""));
  }
}

}  // namespace
