// Mode all puts its merged files in place together: a fault of the output
// in any kind (a full disk) replaces none of the earlier files, and leaves
// no temporary file; a set whose every file was written replaces them all.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/hardening.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

const std::vector<std::string> kOutputs = {"wann_u.mat", "wann_u_dis.mat", "wann_centres.xyz",
                                           "wann_hr.dat", "wann_wsvec.dat"};

// The example set, and an earlier result of every kind beside it.
void example_set() {
  fs::copy(std::string(EXAMPLES_DIR) + "/set", "set", fs::copy_options::recursive);
  for (const std::string& name : kOutputs) write_file(name, kEarlier);
}

TEST(BlockSet, AFullDiskInAnyKindReplacesNone) {
  std::uintmax_t total = 0;
  {
    wftest::TempDir clean;
    example_set();
    const auto r =
        wftest::run_program(WFMERGE_BINARY, {"all", "set/occ_1", "set/occ_2"}, clean.path());
    ASSERT_EQ(0, r.status) << r.err;
    for (const std::string& name : kOutputs) total += fs::file_size(name);
  }
  // The disk fills at every 40th of the bytes the set writes: the kinds
  // whose pass writes as it goes meet it in their pass, the others when
  // the set's files are written out before any is put in place. Every kind
  // meets it somewhere, and none replaces its earlier file.
  std::set<std::string> named;
  for (std::uintmax_t at = 0; at < total; at += total / 40) {
    SCOPED_TRACE("the disk full at byte " + std::to_string(at));
    wftest::TempDir dir;
    example_set();
    RunOptions opt;
    opt.env = {std::string("LD_PRELOAD=") + FAIL_WRITE_SHIM,
               "FAIL_WRITE_AFTER=" + std::to_string(at),
               "ASAN_OPTIONS=allocator_may_return_null=1:verify_asan_link_order=0"};
    const auto r =
        wftest::run_program(WFMERGE_BINARY, {"all", "set/occ_1", "set/occ_2"}, dir.path(), opt);
    EXPECT_EQ(2, r.status) << r.err;
    EXPECT_TRUE(contains(r.err, "No space left on device")) << r.err;
    for (const std::string& name : kOutputs) {
      EXPECT_EQ(kEarlier, read_file(name)) << name;
      if (contains(r.err, "output file \"" + name + "\"")) named.insert(name);
    }
    EXPECT_EQ(std::vector<std::string>{}, temporaries(".")) << r.err;
  }
  EXPECT_EQ(std::set<std::string>(kOutputs.begin(), kOutputs.end()), named);
}

TEST(BlockSet, EveryKindIsPutInPlaceOnceAllAreWritten) {
  wftest::TempDir dir;
  example_set();
  const auto r = wftest::run_program(WFMERGE_BINARY, {"all", "set/occ_1", "set/occ_2"}, dir.path());
  ASSERT_EQ(0, r.status) << r.err;
  for (const std::string& name : kOutputs) EXPECT_NE(kEarlier, read_file(name)) << name;
  // One banner, after the last kind's "Writing" line.
  const std::string banner = "\n GAME OVER\n";
  EXPECT_EQ(r.out.find(banner), r.out.rfind(banner));
  EXPECT_LT(r.out.find(" Writing wann_wsvec.dat"), r.out.find(banner));
}

}  // namespace
