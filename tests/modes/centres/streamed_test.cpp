// The streamed pass of the centres merge by itself, on every end-to-end case
// of the mode.
#include <gtest/gtest.h>

#include "centres/internal.h"
#include "support/streamed_cases.h"

namespace {

using namespace wfmerge;

TEST(StreamedCentres, EveryEndToEndCase) {
  const int written = wftest::every_case(
      "centres", "wann_centres.xyz",
      [](const std::vector<std::string>& names, RecordSink& console, Progress& progress,
         OutputFile& out) {
        centres::stream(centres::first_pass(names, console, nullptr), out, progress, nullptr);
      });
  EXPECT_GE(written, 8);
}

}  // namespace
