// The two shortcuts of the shift merge by themselves, on every end-to-end
// case of the mode: pass 1 writing the merged file as it reads the blocks,
// and the streamed pass 2 after the statements' pass 1. Each must write the
// expected file where the merge succeeds, and give up where it fails.
#include <gtest/gtest.h>

#include "support/streamed_cases.h"
#include "wsvec/internal.h"

namespace {

using namespace wfmerge;

TEST(StreamedWsvec, PassOneWritingEveryEndToEndCase) {
  const int written = wftest::every_case(
      "wsvec", "wann_wsvec.dat",
      [](const std::vector<std::string>& names, RecordSink&, Progress&, OutputFile& out) {
        const wsvec::Plan plan = wsvec::first_pass_writing(names, out, "wann_wsvec.dat");
        wsvec::check_totals(plan);
      });
  EXPECT_GE(written, 8);
}

TEST(StreamedWsvec, PassTwoEveryEndToEndCase) {
  const int written = wftest::every_case(
      "wsvec", "wann_wsvec.dat",
      [](const std::vector<std::string>& names, RecordSink& console, Progress&, OutputFile& out) {
        const wsvec::Plan plan = wsvec::first_pass(names, console, "wann_wsvec.dat");
        wsvec::check_totals(plan);
        wsvec::stream(plan, out);
      });
  EXPECT_GE(written, 8);
}

}  // namespace
