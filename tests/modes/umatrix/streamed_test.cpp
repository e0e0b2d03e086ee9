// The streamed pass of modes U and U_dis by itself, on every end-to-end case
// of the modes.
#include <gtest/gtest.h>

#include "console/warnings.h"
#include "support/streamed_cases.h"
#include "umatrix/internal.h"

namespace {

using namespace wfmerge;

template <umatrix::Shape shape>
void stream_shape(const std::vector<std::string>& names, RecordSink& console, Progress& progress,
                  OutputFile& out) {
  Warnings warn(-1);  // advice only; nothing here depends on it
  const umatrix::Plan plan = umatrix::first_pass(names, console, shape);
  if (!umatrix::streamable(plan)) throw StreamAbandoned{};
  umatrix::stream(plan, out, progress, warn);
}

TEST(StreamedU, EveryEndToEndCase) {
  EXPECT_GE(wftest::every_case("U", "wann_u.mat", stream_shape<umatrix::Shape::kSquare>), 10);
  EXPECT_GE(
      wftest::every_case("U_dis", "wann_u_dis.mat", stream_shape<umatrix::Shape::kRectangular>), 4);
}

}  // namespace
