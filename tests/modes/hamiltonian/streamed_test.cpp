// The streamed pass of the Hamiltonian merge by itself, on every end-to-end
// case of the mode.
#include <gtest/gtest.h>

#include "hamiltonian/internal.h"
#include "support/streamed_cases.h"

namespace {

using namespace wfmerge;

TEST(StreamedHr, EveryEndToEndCase) {
  const int written = wftest::every_case(
      "hr", "wann_hr.dat",
      [](const std::vector<std::string>& names, RecordSink& console, Progress&, OutputFile& out) {
        const hamiltonian::Plan plan = hamiltonian::first_pass(names, console, "wann_hr.dat");
        if (!hamiltonian::streamable(plan)) throw StreamAbandoned{};
        hamiltonian::stream(plan, out);
      },
      // A value left to the block before: the statements' to read.
      {"hr_null_from_block_before"});
  EXPECT_GE(written, 8);
}

}  // namespace
