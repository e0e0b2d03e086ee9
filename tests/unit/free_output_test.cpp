#include <gtest/gtest.h>

#include "records/records.h"
#include "support/record_io.h"
#include "support/temp_dir.h"

namespace {

using namespace wfmerge;
using wftest::written_by;

constexpr Where kAt{"test", 1};

TEST(WriteFree, LayoutOfItems) {
  wftest::TempDir dir;
  const Text256 blank("");
  const Text256 name("b1.mat   ");
  struct Case {
    std::function<void()> write;
    const char* expected;
  } cases[] = {
      {[] { write_free(output_stream(), {}, kAt); }, "\n"},
      {[] {
         write_free(output_stream(), {"Merging ", 0, " blocks"}, kAt);
       },
       " Merging            0  blocks\n"},
      {[&] {
         write_free(output_stream(), {"a", blank.trimmed(), "b"}, kAt);
       },
       " ab\n"},
      {[&] {
         write_free(output_stream(), {"block # ", 3, "file = ", name.trimmed(), " ncentres = ", 5},
                    kAt);
       },
       " block #            3 file = b1.mat ncentres =            5\n"},
      {[] {
         write_free(output_stream(), {1, -2147483647 - 1}, kAt);
       },
       "           1 -2147483648\n"},
      {[] { write_free(output_stream(), {"it's \"quoted\""}, kAt); }, " it's \"quoted\"\n"},
      {[&] { write_free(output_stream(), {blank.trimmed()}, kAt); }, " \n"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, written_by(c.write));
}

}  // namespace
