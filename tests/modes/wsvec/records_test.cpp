// The records of a shift file: a header's use_ws_distance, fields in the
// writer's columns, and the statements that read an entry's records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/record_io.h"
#include "support/temp_dir.h"
#include "wsvec/internal.h"

namespace {

using namespace wfmerge;
using wftest::report_of;
using wftest::write_file;

constexpr Where kAt{"test", 1};

TEST(WsvecHeader, UseWsDistanceAsTheHeaderSpellsIt) {
  struct Case {
    const char* header;
    bool stated, value;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"## written on 4Jan2027 at 10:00:00 with use_ws_distance=.true.", true, true, ".true."},
      {"## written ... with use_ws_distance=.false.", true, false, ".false."},
      {"USE_WS_DISTANCE = T", true, true, "T"},
      {"use_ws_distance\t=\tf, more", true, false, "f"},
      {"use_ws_distance = yes; use_ws_distance=.TRUE.", true, true, ".TRUE."},
      {"use_ws_distance .true.", false, false, ""},  // no "="
      {"use_ws_distance = maybe", false, false, ""},
      {"written on 4Jan2027", false, false, ""},
      {"", false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    const wsvec::Distance d = wsvec::distance_of(c.header);
    EXPECT_EQ(c.stated, d.stated);
    if (!c.stated) continue;
    EXPECT_EQ(c.value, d.value);
    EXPECT_EQ(c.text, d.text);
  }
}

TEST(WsvecRecords, FieldsInTheWriterColumns) {
  std::int32_t v[3];
  ASSERT_TRUE(wsvec::in_writer_columns("    1   -2    0", 3, v));
  EXPECT_EQ(1, v[0]);
  EXPECT_EQ(-2, v[1]);
  EXPECT_EQ(0, v[2]);
  // Values that fill their fields run together, as the writer makes them.
  ASSERT_TRUE(wsvec::in_writer_columns("-100099999-9999", 3, v));
  EXPECT_EQ(-1000, v[0]);
  EXPECT_EQ(99999, v[1]);
  EXPECT_EQ(-9999, v[2]);
  for (const char* other :
       {"  1 2    3    4", "    1    2     ", "    +    1    2", "    1-   1    2",
        "  0x1    2    3", "   -0    1    2", "   01    1    2"})
    EXPECT_FALSE(wsvec::in_writer_columns(other, 3, v)) << other;
}

// Each statement reads a record in the writer's columns by its columns and
// hands its text on; any other free-format, over as many records as its
// values take; a value left out, or a last record cut short, is refused.
TEST(WsvecRecords, StatementsOfIntegers) {
  wftest::TempDir dir;
  write_file("s.dat",
             "-1000-1000    5\n"
             " 1, 2,\n  3\n"
             "4\n"
             "1 2 3 4 /\n"
             "0 0");
  InputFile in("s.dat", kAt);
  std::int32_t v[5] = {0, 0, 0, 0, 0};
  const char* text = wsvec::read_integers(in, v, 3, kAt);
  ASSERT_NE(nullptr, text);
  EXPECT_EQ("-1000-1000    5", std::string(text, 15));
  EXPECT_EQ(-1000, v[1]);
  EXPECT_EQ(nullptr, wsvec::read_integers(in, v, 3, kAt));
  EXPECT_EQ(3, v[2]);
  EXPECT_EQ(3, in.records());
  EXPECT_EQ(nullptr, wsvec::read_integers(in, v, 1, kAt));
  EXPECT_EQ(4, v[0]);
  EXPECT_EQ(
      "wfmerge: test:1: file \"s.dat\", record 5: the statement of R1 R2 R3 m n took 4 of its 5 "
      "values: a value left out (a null value or a slash) is not taken in a shift file\n",
      report_of([&] { wsvec::read_integers(in, v, 5, kAt); }));
  EXPECT_EQ(
      "wfmerge: test:1: file \"s.dat\", record 6: the last record ends after 3 characters without "
      "a line feed; the file looks truncated\n",
      report_of([&] { wsvec::read_integers(in, v, 3, kAt); }));
}

TEST(WsvecRecords, OnlyBlanksLeftTakesBlankRecordsAndNothingElse) {
  wftest::TempDir dir;
  write_file("b.dat", "x\n \t\n\r\n    \n0 0 0 1 1\n\r \n  \n\n");
  InputFile in("b.dat", kAt);
  in.take_record(kAt);
  EXPECT_FALSE(wsvec::only_blanks_left(in, kAt));
  EXPECT_EQ(4, in.records());  // the three blank records taken
  EXPECT_EQ("0 0 0 1 1", in.take_record(kAt));
  // A carriage return that does not end its record is not a blank.
  EXPECT_FALSE(wsvec::only_blanks_left(in, kAt));
  EXPECT_EQ("\r ", in.take_record(kAt));
  EXPECT_TRUE(wsvec::only_blanks_left(in, kAt));
  EXPECT_TRUE(in.at_end(kAt));
}

}  // namespace
