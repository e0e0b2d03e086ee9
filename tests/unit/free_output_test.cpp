/*
 * Checks the exact bytes that write_free makes of a list of texts and integers, each case being
 * run through written_by and compared with its expected line. A line starting with text gets one
 * leading blank, and an empty list gives a bare line feed.
 */
#include <gtest/gtest.h>

#include "base/fatal.h"
#include "files/record_sink.h"
#include "records/free_format.h"
#include "support/record_io.h"
#include "support/temp_dir.h"
#include "text/text256.h"

namespace {

using namespace wfmerge;
using wftest::written_by;

constexpr Where kOutputAt{"test", 1};

TEST(WriteFree, LayoutOfItems) {
  wftest::TempDir dir;
  const Text256 blank("");
  const Text256 name("b1.mat   ");
  struct Case {
    std::function<void(RecordSink&)> write;
    const char* expected;
  } cases[] = {
      {[](RecordSink& out) { write_free(out, {}, kOutputAt); }, "\n"},
      {[](RecordSink& out) {
         // The integer fills 12 columns and one blank parts it from the text after it, which
         // brings its own, hence two before "blocks".
         write_free(out, {"Merging ", 0, " blocks"}, kOutputAt);
       },
       " Merging            0  blocks\n"},
      {[&](RecordSink& out) {
         // Neighbouring texts are joined without a blank, and an empty one adds nothing.
         write_free(out, {"a", blank.trimmed(), "b"}, kOutputAt);
       },
       " ab\n"},
      {[&](RecordSink& out) {
         write_free(out, {"block # ", 3, "file = ", name.trimmed(), " ncentres = ", 5}, kOutputAt);
       },
       " block #            3 file = b1.mat ncentres =            5\n"},
      {[](RecordSink& out) {
         // Written as a subtraction because 2147483648 does not fit an int. Its 11 characters
         // leave one blank of the 12 columns.
         write_free(out, {1, -2147483647 - 1}, kOutputAt);
       },
       "           1 -2147483648\n"},
      {[](RecordSink& out) { write_free(out, {"it's \"quoted\""}, kOutputAt); },
       " it's \"quoted\"\n"},
      {[&](RecordSink& out) { write_free(out, {blank.trimmed()}, kOutputAt); }, " \n"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, written_by(c.write));
}

}  // namespace
