/*
 * Checks reading by fixed columns: text goes into an input file, read_edited stores its fields
 * through a ReadList into plain doubles, and the results are compared exactly. The element pattern
 * takes two 15-column fields from each record, a real and an imaginary part, and moves to a new
 * record while values are still wanted. Several tests then read what follows, to show that the
 * right number of records was used up. The last one compares whole failure reports.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/fatal.h"
#include "files/input_file.h"
#include "records/edit_pattern.h"
#include "records/free_format.h"
#include "support/record_io.h"
#include "support/temp_dir.h"

namespace {

using namespace wfmerge;
using namespace wftest;

constexpr Where kEditAt{"test", 172};

struct FieldCase {
  const char* record;
  double re, im;
};

TEST(ReadEdited, FieldsOfOneComplexValue) {
  wftest::TempDir dir;
  // Blanks inside a field are ignored, so "1 2 . 5" is 12.5, and a blank or absent field is 0.
  // Without a point the last ten digits are decimals: 6000000000 gives 0.6. An exponent may lack
  // its letter, so "6.0-1" is 0.6. Text past column 30 is not looked at.
  const FieldCase cases[] = {
      {"   0.6000000000  -0.8000000000", 0.6, -0.8},
      {"   0.6000000000", 0.6, 0.0},
      {"", 0.0, 0.0},
      {"     6000000000", 0.6, 0.0},
      {"   6.0E-01        6.0-1", 0.6, 0.6},
      {"   1 2 . 5     0.6D0", 12.5, 0.6},
      {"  +1.0000000000  +2.0000000000 trailing text ignored", 1.0, 2.0},
      {"            Inf      -Infinity", INFINITY, -INFINITY},
  };
  for (const auto& c : cases) {
    InputFile in = text_input(std::string(c.record) + "\n");
    // Starting from -9 shows that a missing field is stored as 0 rather than left alone.
    double z[2] = {-9, -9};
    ReadList t;
    read_edited(in, pattern_element(), t.reals(z, 2), kEditAt);
    EXPECT_EQ(c.re, z[0]) << c.record;
    EXPECT_EQ(c.im, z[1]) << c.record;
  }
}

TEST(ReadEdited, NegativeZeroAndNaN) {
  wftest::TempDir dir;
  InputFile in = text_input("  -0.0000000000            NaN\n");
  double z[2];
  ReadList t;
  read_edited(in, pattern_element(), t.reals(z, 2), kEditAt);
  // -0.0 == 0.0 holds, so only signbit shows that the sign was kept.
  EXPECT_TRUE(z[0] == 0.0 && std::signbit(z[0]));
  EXPECT_TRUE(std::isnan(z[1]));
}

TEST(ReadEdited, OneRecordPerComplexValueIntoAStridedSlice) {
  wftest::TempDir dir;
  InputFile in = text_input(
      "   1.0000000000  +2.0000000000\n  +3.0000000000  +4.0000000000\n"
      "  +5.0000000000  +6.0000000000\n  +7.0000000000  +8.0000000000\nnext\n");
  std::vector<double> m(18, -1.0);  // 3x3 complex, column-major
  ReadList t;
  // Element (1,1), counted from 0, starts at double 2 * (1 + 3) = 8. Two runs of 4 doubles, 6
  // apart, fill 8-11 and 14-17; the other doubles must keep their -1.
  t.strided(m.data() + 2 * (1 + 3), 4, 2, 6);  // the lower-right 2x2 square
  read_edited(in, pattern_element(), t, kEditAt);
  EXPECT_EQ("next", in.take_record(kEditAt));
  const std::vector<double> want = {-1, -1, -1, -1, -1, -1, -1, -1, 1, 2, 3, 4, -1, -1, 5, 6, 7, 8};
  EXPECT_EQ(want, m);
}

TEST(ReadEdited, LongRunOfValuesOneRecordEach) {
  wftest::TempDir dir;
  std::string content;
  std::vector<double> want;
  for (int i = 0; i < 10; ++i) {
    char rec[64];
    std::snprintf(rec, sizeof rec, "%15.10f%+15.10f\n", 0.5 * i, -0.25 * i);
    content += rec;
    want.push_back(0.5 * i);
    want.push_back(-0.25 * i);
  }
  // The last character is the line feed, so 20 before it is column 11 of a 30-column record. The
  // field there is 4.5 followed by zeros, and losing one of them leaves the value at 4.5.
  content[content.size() - 1 - 20] = ' ';  // a blank among the last record's first-field zeros
  InputFile in = text_input(content + "next\n");
  std::vector<double> got(20, -1.0);
  ReadList t;
  read_edited(in, pattern_element(), t.reals(got.data(), 20), kEditAt);
  EXPECT_EQ("next", in.take_record(kEditAt));
  // Multiples of 0.5 and 0.25 are exact in binary and in ten decimals, so exact equality is fair.
  EXPECT_EQ(want, got);
}

TEST(ReadEdited, NoValuesPassesOverOneRecord) {
  wftest::TempDir dir;
  InputFile in = text_input("anything at all\nsecond\n");
  // An empty list still uses up one record, whose text is never checked as a number.
  read_edited(in, pattern_element(), ReadList(), kEditAt);
  EXPECT_EQ("second", in.take_record(kEditAt));
}

TEST(ReadEdited, KpointRecordThenFreeRead) {
  wftest::TempDir dir;
  InputFile in = text_input("   0.2500000000  +0.0000000000  -0.1250000000\n 7\n");
  double k[3];
  ReadList t;
  read_edited(in, pattern_kpoint(), t.reals(k, 3), kEditAt);
  std::int32_t n = 0;
  // The edited read leaves the file at the start of the next record, so the free read finds the 7
  // there.
  read_free(in, {FreeTarget::integer(&n)}, kEditAt);
  EXPECT_EQ(0.25, k[0]);
  EXPECT_EQ(0.0, k[1]);
  EXPECT_EQ(-0.125, k[2]);
  EXPECT_EQ(7, n);
}

// A bad value names the file, the record, the columns and the statement.
TEST(ReadEdited, FailuresAreReports) {
  wftest::TempDir dir;
  struct Case {
    const char* content;
    int values;
    const char* report;
  } cases[] = {
      {"   0.5000000000  +0.5000000000\n0.6 -0.8\n", 4,
       "wfmerge: test:172: file \"in.txt\", record 2: bad value \"0.6 -0.8\" in columns 1-15, "
       "where a real number (F15.10) was expected\n"},
      {"   0.5000000000  +0.5000000000\n  +0.5000000000  +0.5000000000\n"
       "  +0.5000000000  +0.5.00000000\n  +0.5000000000  +0.5000000000\n",
       8,
       "wfmerge: test:172: file \"in.txt\", record 3: bad value \"  +0.5.00000000\" in columns "
       "16-30, where a real number (F15.10) was expected\n"},
      {"   0.5000000000  +0.5000000000", 4,  // no line feed, one record
       "wfmerge: test:172: file \"in.txt\": end of file after record 1, before all values were "
       "read\n"},
  };
  // In the first case the blank within "0.6 -0.8" does not part two values: columns 1-15 are one
  // field, and it is no number. In the last, a final record without a line feed still counts as
  // record 1 and gives two of the four values; the read fails when it needs another record.
  for (const auto& c : cases) {
    EXPECT_EQ(c.report, report_of([&] {
                InputFile in = text_input(c.content);
                // Eight doubles suffice for the largest count in the table; a case with more
                // values needs a larger array.
                double z[8];
                ReadList t;
                read_edited(in, pattern_element(), t.reals(z, c.values), kEditAt);
              }))
        << c.content;
  }
}

}  // namespace
