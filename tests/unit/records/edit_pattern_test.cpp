// Edit patterns: the notation parsed, and the records that edited reads
// and writes make of them and take from them.
#include "records/edit_pattern.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/fatal.h"
#include "files/input_file.h"
#include "files/record_sink.h"
#include "records/free_format.h"
#include "support/record_io.h"
#include "support/temp_dir.h"

namespace {

using wfmerge::EditPattern;

// The field count and the reversion point are read from the parsed elements, while pass_values
// comes from the pattern itself. In a failure the pattern's own text names the case.
TEST(EditPattern, SystemPatternsParse) {
  struct Case {
    const EditPattern& p;
    int fields;        // field elements as written: a group's are not repeated
    int reversion_op;  // -1: start of the pattern
    // Values taken by one pass from the reversion point on, with group repeats counted. The atom
    // pattern has two fields as written, text and real, yet gives 3: the real field's group
    // repeats three times, and the text field before the group is not met again.
    int pass_values;
  } cases[] = {
      {wftest::pattern_i6(), 1, -1, 1},        {wftest::pattern_3i12(), 3, -1, 3},
      {wftest::pattern_kpoint(), 3, -1, 3},    {wftest::pattern_element(), 2, -1, 2},
      {wftest::pattern_centre(), 1, 2, 3},     {wftest::pattern_atom(), 2, 2, 3},
      {wftest::pattern_game_over(), 0, -1, 0},
  };
  for (const auto& c : cases) {
    int fields = 0;
    for (const auto& e : c.p.elements())
      if (e.op == EditPattern::Op::IntField || e.op == EditPattern::Op::RealField ||
          e.op == EditPattern::Op::TextField)
        ++fields;
    EXPECT_EQ(c.fields, fields) << c.p.text();
    if (c.reversion_op < 0) {
      EXPECT_EQ(0, c.p.reversion()) << c.p.text();
    } else {
      // Where a group is repeated, reversion() is the index of its opening element, and that
      // element's a holds the repeat count, 3 for both the centre and the atom pattern.
      EXPECT_EQ(EditPattern::Op::GroupBegin, c.p.elements()[c.p.reversion()].op) << c.p.text();
      EXPECT_EQ(3, c.p.elements()[c.p.reversion()].a) << c.p.text();
    }
    EXPECT_EQ(c.pass_values, c.p.pass_values()) << c.p.text();
  }
}

// Letter case and blanks between elements do not matter, slashes may stand with or without commas,
// groups may nest, and an empty pair of parentheses is a pattern too.
TEST(EditPattern, NotationVariants) {
  for (const char* text : {"( I6 )", "(3i12)", "(F15.10,SP,f15.10)", "(a2,5X,3(F14.8,3x))",
                           "(/\"x\"/)", "(/,/)", "()", "(2(i3,2(f5.1)),\"a\"\"b\")"}) {
    std::string error;
    EXPECT_TRUE(EditPattern::parse(text, &error).has_value()) << text << ": " << error;
  }
  // A doubled quote inside a literal stands for one quote character, so the four characters a""b
  // are stored as the three a"b.
  const auto quoted = EditPattern::parse("(\"a\"\"b\")");
  ASSERT_TRUE(quoted.has_value());
  EXPECT_EQ("a\"b", quoted->literal(0));
}

// Each text must fail and also leave a message in error. Among them are a field without a width or
// decimals, a width of zero, two fields with no comma between, text after the closing parenthesis,
// sixteen repeated groups nested inside the outer parentheses, and a repeat count of 100001.
TEST(EditPattern, RejectsMalformedText) {
  for (const char* text :
       {"", "i6", "(i6", "(i)", "(f15)", "(f15.)", "(x)", "(i6 i6)", "(q3)", "(\"open)", "(i0)",
        "(i6))", "(,i6)", "(1(2(3(4(5(6(7(8(9(1(2(3(4(5(6(7(i1)))))))))))))))))", "(100001i2)"}) {
    std::string error;
    EXPECT_FALSE(EditPattern::parse(text, &error).has_value()) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
}

using namespace wfmerge;
using namespace wftest;

// The place given to the edited reads; the reports expected below start with its "test:172".
constexpr Where kEditAt{"test", 172};

struct FieldCase {
  const char* record;
  double re, im;
};

// Each field is cut by column, 1-15 and 16-30, and columns past the end of a short record count as
// blank, which reads as zero. Blanks inside a field are dropped, so "1 2 . 5" is 12.5. Without a
// point the last ten digits are decimals: 6000000000 gives 0.6. An exponent may lack its letter,
// so 6.0-1 is 0.6.
TEST(ReadEdited, FieldsOfOneComplexValue) {
  wftest::TempDir dir;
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
    // Starting from -9 shows that a blank or absent field really stores 0 and does not just leave
    // the variable alone.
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
  // An equality check alone would pass for +0.0 as well, hence the look at the sign bit. NaN
  // equals nothing, itself included, so it needs isnan.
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
  // Offsets count doubles, two to a complex value. Row 1, column 1 (from zero) is complex element
  // 1 + 3 = 4, so the slice starts at double 8. It takes 4 doubles (two rows) from each of 2
  // columns that lie 6 doubles apart, filling places 8-11 and 14-17.
  t.strided(m.data() + 2 * (1 + 3), 4, 2, 6);  // the lower-right 2x2 square
  read_edited(in, pattern_element(), t, kEditAt);
  // Eight values at two to a record use up exactly four records, so the following read must meet
  // the fifth.
  EXPECT_EQ("next", in.take_record(kEditAt));
  // The -1 entries are elements outside the slice, which the read must leave untouched; those at
  // places 12 and 13 lie in the gap between the two columns.
  const std::vector<double> want = {-1, -1, -1, -1, -1, -1, -1, -1, 1, 2, 3, 4, -1, -1, 5, 6, 7, 8};
  EXPECT_EQ(want, m);
}

TEST(ReadEdited, LongRunOfValuesOneRecordEach) {
  wftest::TempDir dir;
  std::string content;
  std::vector<double> want;
  for (int i = 0; i < 10; ++i) {
    char rec[64];
    // Multiples of 0.25 are exact in binary and in ten decimals, so the values read back can be
    // compared with plain equality.
    std::snprintf(rec, sizeof rec, "%15.10f%+15.10f\n", 0.5 * i, -0.25 * i);
    content += rec;
    want.push_back(0.5 * i);
    want.push_back(-0.25 * i);
  }
  // Each record is 30 characters and a line feed, so this is column 11 of the last one, a trailing
  // zero of 4.5000000000. The point is written out, so dropping one zero leaves 4.5 unchanged, but
  // the field is no longer in the plain form of the others.
  content[content.size() - 1 - 20] = ' ';  // a blank among the last record's first-field zeros
  InputFile in = text_input(content + "next\n");
  std::vector<double> got(20, -1.0);
  ReadList t;
  read_edited(in, pattern_element(), t.reals(got.data(), 20), kEditAt);
  EXPECT_EQ("next", in.take_record(kEditAt));
  EXPECT_EQ(want, got);
}

// The record is passed over without being converted, otherwise its words would be reported as a
// bad number.
TEST(ReadEdited, NoValuesPassesOverOneRecord) {
  wftest::TempDir dir;
  InputFile in = text_input("anything at all\nsecond\n");
  read_edited(in, pattern_element(), ReadList(), kEditAt);
  EXPECT_EQ("second", in.take_record(kEditAt));
}

// The edited read ends its record even when the last field ends with it, so the free-format read
// starts on the next one.
TEST(ReadEdited, KpointRecordThenFreeRead) {
  wftest::TempDir dir;
  InputFile in = text_input("   0.2500000000  +0.0000000000  -0.1250000000\n 7\n");
  double k[3];
  ReadList t;
  read_edited(in, pattern_kpoint(), t.reals(k, 3), kEditAt);
  std::int32_t n = 0;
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
    // Number of reals asked for. At two to a record, 4 needs a second record and 8 needs four,
    // which decides whether the bad or absent record is reached. It may not exceed the 8 places of
    // z.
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
  for (const auto& c : cases) {
    // The file is opened inside the callable so that the whole statement, from opening to failing,
    // runs under report_of. The report quotes the field as it stands in the record, its leading
    // blanks included, and a short field is quoted without padding.
    EXPECT_EQ(c.report, report_of([&] {
                InputFile in = text_input(c.content);
                double z[8];
                ReadList t;
                read_edited(in, pattern_element(), t.reals(z, c.values), kEditAt);
              }))
        << c.content;
  }
}

using namespace wfmerge;
using namespace wftest;

// Runs a single write statement and returns the text it produced, line feeds included, so the
// tests can compare whole records.
std::string write(const EditPattern& p, const WriteList& values) {
  return written_by([&](RecordSink& out) { write_edited(out, p, values, Where{"test", 9}); });
}

TEST(WriteEdited, WorkedExamples) {
  wftest::TempDir dir;
  WriteList v;
  EXPECT_EQ("   130\n", write(pattern_i6(), v.integer(130)));
  // The list keeps its values after a write, so it must be emptied before the next example or the
  // old values would be written again.
  v.clear();
  EXPECT_EQ("           8          24          24\n",
            write(pattern_3i12(), v.integer(8).integer(24).integer(24)));
  v.clear();
  EXPECT_EQ("   0.2500000000  +0.0000000000  -0.1250000000\n",
            write(pattern_kpoint(), v.real(0.25).real(0.0).real(-0.125)));
  // Six reals make three records of two. Only the very first field lacks its plus sign, because
  // the sign mode set after it stays on in the later records. Negative zero keeps its minus.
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
  // The text item carries its length of 2, so the blank after O is written as part of the field
  // and the numbers stay in the same columns as after Si.
  v.clear();
  EXPECT_EQ("O          0.00000000       1.20000000      -3.45600000\n",
            write(pattern_atom(), v.text("O ", 2).real(0.0).real(1.2).real(-3.456)));
  v.clear();
  EXPECT_EQ("\n GAME OVER\n\n", write(pattern_game_over(), v));
}

// With no values, output stops at the first field that would need one, but the record begun is
// still ended, so one line comes out.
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
  v.reals(two, 4);
  const std::string one = "   0.5000000000  +0.5000000000\n  +0.5000000000  +0.5000000000\n";
  // Both statements go to one sink. The second again starts without a plus sign, so the mode is
  // not carried over from the first.
  EXPECT_EQ(one + one, written_by([&](RecordSink& out) {
              write_edited(out, pattern_element(), v, Where{"test", 1});
              write_edited(out, pattern_element(), v, Where{"test", 2});
            }));
}

// When the values outlast the pattern, a new record begins at the last group and not at the start,
// so the X and the skip after it are not repeated.
TEST(WriteEdited, ReversionGoesBackToTheLastGroup) {
  wftest::TempDir dir;
  WriteList v;
  for (int i = 1; i <= 6; ++i) v.real(i);
  EXPECT_EQ(
      "X          1.00000000       2.00000000       3.00000000\n"
      "    4.00000000       5.00000000       6.00000000\n",
      write(pattern_centre(), v));
  auto p = EditPattern::parse("(i2,\"|\",2(i3),\"!\")");
  ASSERT_TRUE(p.has_value());
  v.clear();
  // Seven values are cut 3, 2, 2: the first record takes 1 for i2 and 2, 3 for the group, then
  // each reversion takes two more for 2(i3) and writes the closing "!" again, but neither i2 nor
  // the bar.
  for (int i = 1; i <= 7; ++i) v.integer(i);
  EXPECT_EQ(" 1|  2  3!\n  4  5!\n  6  7!\n", write(*p, v));
}

// A number too wide for its field fills it with asterisks and the fields after it keep their
// columns. 1000000 has seven digits for six places; -10000.00000000 needs 15 characters for 14,
// while 99999.99999999 fits exactly.
TEST(WriteEdited, FieldsOverflowIntoAsterisksAndTheRecordGoesOn) {
  wftest::TempDir dir;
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
  // An odd number of leading values makes the run of zeros start in the middle of a two-field
  // record, and the numbers from 0 to 3 shift it against the three-value patterns.
  for (int before : {0, 1, 2, 3}) {
    for (int zeros : {0, 1, 2, 3, 4, 5, 11, 1000}) {
      std::vector<double> spelled;
      // At most 3 + 2000 + 2 = 2005 values are pushed, well within the reserve, so the vector
      // never moves.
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
      // These patterns take 2, 3 and 3 values a pass, so the same run is cut at different places,
      // and the sign mode and reversion are both met.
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
  // Mixed on purpose: negative zero, a value near the last decimal place, a third that must be
  // rounded, and magnitudes that overflow the field.
  const double values[] = {0.5,     -0.0, 123.25, -7.5e-11, 99999.0, -1e5, 0.0, 1.0 / 3.0,
                           -2.0e-3, 42.0, -0.75,  1e300,    0.125,   -3.0, 8.5, -0.0625,
                           2.5,     0.0,  -1.0,   6.0,      7.0,     8.0,  9.0, 10.0};
  for (const EditPattern* p : {&pattern_element(), &pattern_kpoint(), &pattern_centre()}) {
    // Counts from none to all 24 leave every possible remainder after whole passes of two or three
    // values, so partly filled last records are compared too.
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
  // Each element holds its own index, so the output shows directly which places were taken: 8-11,
  // then 14-17, with 12 and 13 passed over.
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
