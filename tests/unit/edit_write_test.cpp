/*
 * Checks writing under an edit pattern by comparing whole records, line feeds included. The helper
 * runs one statement through written_by and returns the text; a WriteList supplies the values and
 * an EditPattern the layout. Most tests pin the exact text. Two of them compare two ways of
 * listing the same values instead, so they show that the ways agree, not that the text is right.
 */
#include <gtest/gtest.h>

#include <vector>

#include "base/fatal.h"
#include "files/record_sink.h"
#include "records/edit_pattern.h"
#include "support/record_io.h"
#include "support/temp_dir.h"

namespace {

using namespace wfmerge;
using namespace wftest;

std::string write(const EditPattern& p, const WriteList& values) {
  return written_by([&](RecordSink& out) { write_edited(out, p, values, Where{"test", 9}); });
}

TEST(WriteEdited, WorkedExamples) {
  wftest::TempDir dir;
  WriteList v;
  EXPECT_EQ("   130\n", write(pattern_i6(), v.integer(130)));
  // The list is reused and its calls append, so it has to be emptied between statements.
  v.clear();
  EXPECT_EQ("           8          24          24\n",
            write(pattern_3i12(), v.integer(8).integer(24).integer(24)));
  v.clear();
  EXPECT_EQ("   0.2500000000  +0.0000000000  -0.1250000000\n",
            write(pattern_kpoint(), v.real(0.25).real(0.0).real(-0.125)));
  // Two values fill a record. The first field prints no plus, but from the second field on the
  // plus mode stays in force across records, hence "+0.0000000000" at the start of record 2.
  // Negative zero keeps its minus.
  const double complex3[] = {0.6, -0.8, 0.0, 0.0, -0.0, 1.0};
  v.clear();
  EXPECT_EQ(
      "   0.6000000000  -0.8000000000\n"
      "  +0.0000000000  +0.0000000000\n"
      "  -0.0000000000  +1.0000000000\n",
      write(pattern_element(), v.reals(complex3, 6)));
  v.clear();
  EXPECT_EQ("X          1.50000000      -0.25000000      10.12500000\n",
            write(pattern_centre(), v.real(1.5).real(-0.25).real(10.125)));
  v.clear();
  EXPECT_EQ("Si         0.00000000       1.20000000      -3.45600000\n",
            write(pattern_atom(), v.text("Si", 2).real(0.0).real(1.2).real(-3.456)));
  v.clear();
  EXPECT_EQ("O          0.00000000       1.20000000      -3.45600000\n",
            write(pattern_atom(), v.text("O ", 2).real(0.0).real(1.2).real(-3.456)));
  v.clear();
  EXPECT_EQ("\n GAME OVER\n\n", write(pattern_game_over(), v));
}

TEST(WriteEdited, StatementsWithoutValues) {
  wftest::TempDir dir;
  const WriteList none;
  EXPECT_EQ("\n", write(pattern_element(), none));
  EXPECT_EQ("\n", write(pattern_i6(), none));
  // The literal stands before any field; the skip after it adds nothing.
  EXPECT_EQ("X\n", write(pattern_centre(), none));
}

TEST(WriteEdited, PlusSignsLastToTheEndOfTheStatementOnly) {
  wftest::TempDir dir;
  const double two[] = {0.5, 0.5, 0.5, 0.5};
  WriteList v;
  // Both statements write this same list. The first 0.5 of the second one has no plus again,
  // because the sign mode starts afresh with each write_edited call.
  v.reals(two, 4);
  const std::string one = "   0.5000000000  +0.5000000000\n  +0.5000000000  +0.5000000000\n";
  EXPECT_EQ(one + one, written_by([&](RecordSink& out) {
              write_edited(out, pattern_element(), v, Where{"test", 1});
              write_edited(out, pattern_element(), v, Where{"test", 2});
            }));
}

TEST(WriteEdited, ReversionGoesBackToTheLastGroup) {
  wftest::TempDir dir;
  WriteList v;
  // The fourth value starts record 2 at its first column: neither the X nor the skip behind it is
  // repeated.
  for (int i = 1; i <= 6; ++i) v.real(i);
  EXPECT_EQ(
      "X          1.00000000       2.00000000       3.00000000\n"
      "    4.00000000       5.00000000       6.00000000\n",
      write(pattern_centre(), v));
  // The i2 takes 1 and 2(i3) takes 2 and 3, then "!" closes the record. Values 4 and 5 go back to
  // 2(i3) with its repeat count, leaving out the i2 and the bar.
  auto p = EditPattern::parse("(i2,\"|\",2(i3),\"!\")");
  ASSERT_TRUE(p.has_value());
  v.clear();
  for (int i = 1; i <= 7; ++i) v.integer(i);
  EXPECT_EQ(" 1|  2  3!\n  4  5!\n  6  7!\n", write(*p, v));
}

TEST(WriteEdited, FieldsOverflowIntoAsterisksAndTheRecordGoesOn) {
  wftest::TempDir dir;
  // 1000000 needs seven columns where there are six. With eight decimals, 123456 needs 15 columns
  // and so does -10000 with its sign, while 99999.99999999 fills exactly 14.
  WriteList v;
  EXPECT_EQ("******\n", write(pattern_i6(), v.integer(1000000)));
  v.clear();
  EXPECT_EQ("X      **************   **************   99999.99999999\n",
            write(pattern_centre(), v.real(123456.0).real(-10000.0).real(99999.99999999)));
}

// A run of one repeated value gives the same records as the same values
// spelled out, whatever the sign mode and however the run is cut.
TEST(WriteEdited, RepeatedValuesMatchSpelledOutValues) {
  wftest::TempDir dir;
  // An odd start puts the run in the middle of a two-value record, and an empty start makes the
  // run itself cross the change of sign mode after the first field.
  for (int before : {0, 1, 2, 3}) {
    for (int zeros : {0, 1, 2, 3, 4, 5, 11, 1000}) {
      std::vector<double> spelled;
      // The largest case holds 3 + 2000 + 2 = 2005 values, so the vector does not move after the
      // first list has taken its pointer.
      spelled.reserve(4096);  // the lists below point into it
      WriteList compact;
      for (int i = 0; i < before; ++i) spelled.push_back(0.125 * (i + 1));
      compact.reals(spelled.data(), before);
      for (int i = 0; i < 2 * zeros; ++i) spelled.push_back(0.0);
      compact.repeat(0.0, 2 * zeros);
      const double tail[] = {-1.0, 2.0};
      spelled.push_back(-1.0);
      spelled.push_back(2.0);
      compact.reals(tail, 2);
      WriteList full;
      full.reals(spelled.data(), static_cast<std::int64_t>(spelled.size()));
      for (const EditPattern* p : {&pattern_element(), &pattern_kpoint(), &pattern_centre()})
        ASSERT_EQ(write(*p, full), write(*p, compact))
            << p->text() << " before=" << before << " zeros=" << zeros;
    }
  }
}

// Values taken from one array (laid out pass by pass in advance) give the
// same records as the same values given one by one (walked element by
// element), including the sign changes of the first record.
TEST(WriteEdited, ArrayPassesMatchTheWalk) {
  wftest::TempDir dir;
  const double values[] = {0.5,     -0.0, 123.25, -7.5e-11, 99999.0, -1e5, 0.0, 1.0 / 3.0,
                           -2.0e-3, 42.0, -0.75,  1e300,    0.125,   -3.0, 8.5, -0.0625,
                           2.5,     0.0,  -1.0,   6.0,      7.0,     8.0,  9.0, 10.0};
  for (const EditPattern* p : {&pattern_element(), &pattern_kpoint(), &pattern_centre()}) {
    // The counts also stop partway through a record: 7 values leave the last record of a two-value
    // pattern half filled.
    for (std::int64_t count = 0; count <= 24; ++count) {
      WriteList array, single;
      array.reals(values, count);
      for (std::int64_t i = 0; i < count; ++i) single.real(values[i]);
      ASSERT_EQ(write(*p, single), write(*p, array)) << p->text() << " count=" << count;
    }
  }
}

TEST(WriteEdited, StridedSliceTakesColumnsInOrder) {
  wftest::TempDir dir;
  // A 3x3 complex matrix stored column-major; its lower-right 2x2 square.
  std::vector<double> m(18);
  // Each double holds its own index, so the output shows which ones were taken: 8-11, then 14-17.
  for (int i = 0; i < 18; ++i) m[static_cast<std::size_t>(i)] = i;
  WriteList v;
  v.strided(m.data() + 2 * (1 + 3), 4, 2, 6);
  EXPECT_EQ(
      "   8.0000000000  +9.0000000000\n"
      " +10.0000000000 +11.0000000000\n"
      " +14.0000000000 +15.0000000000\n"
      " +16.0000000000 +17.0000000000\n",
      write(pattern_element(), v));
}

}  // namespace
