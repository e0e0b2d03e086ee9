/*
 * Checks how a format text is parsed into an EditPattern: the elements it yields, where output
 * resumes once the values outlast the pattern, and how many values such a pass takes. The shared
 * patterns from the test support are checked for structure, then loose texts for being accepted or
 * refused.
 */
#include "records/edit_pattern.h"

#include <gtest/gtest.h>

#include "base/fatal.h"
#include "support/record_io.h"

namespace {

using wfmerge::EditPattern;

TEST(EditPattern, SystemPatternsParse) {
  struct Case {
    const EditPattern& p;
    int fields;        // field elements as written: a group's are not repeated
    int reversion_op;  // -1: start of the pattern
    int pass_values;
  } cases[] = {
      {wftest::pattern_i6(), 1, -1, 1},        {wftest::pattern_3i12(), 3, -1, 3},
      {wftest::pattern_kpoint(), 3, -1, 3},    {wftest::pattern_element(), 2, -1, 2},
      {wftest::pattern_centre(), 1, 2, 3},     {wftest::pattern_atom(), 2, 2, 3},
      {wftest::pattern_game_over(), 0, -1, 0},
  };
  for (const auto& c : cases) {
    // Literals and spacing are not counted, so a pattern without fields gives 0.
    int fields = 0;
    for (const auto& e : c.p.elements())
      if (e.op == EditPattern::Op::IntField || e.op == EditPattern::Op::RealField ||
          e.op == EditPattern::Op::TextField)
        ++fields;
    EXPECT_EQ(c.fields, fields) << c.p.text();
    // The sign alone of `reversion_op` matters: negative expects index 0, anything else a group.
    if (c.reversion_op < 0) {
      EXPECT_EQ(0, c.p.reversion()) << c.p.text();
    } else {
      EXPECT_EQ(EditPattern::Op::GroupBegin, c.p.elements()[c.p.reversion()].op) << c.p.text();
      EXPECT_EQ(3, c.p.elements()[c.p.reversion()].a) << c.p.text();
    }
    EXPECT_EQ(c.pass_values, c.p.pass_values()) << c.p.text();
  }
}

TEST(EditPattern, NotationVariants) {
  for (const char* text : {"( I6 )", "(3i12)", "(F15.10,SP,f15.10)", "(a2,5X,3(F14.8,3x))",
                           "(/\"x\"/)", "(/,/)", "()", "(2(i3,2(f5.1)),\"a\"\"b\")"}) {
    std::string error;
    EXPECT_TRUE(EditPattern::parse(text, &error).has_value()) << text << ": " << error;
  }
  // A doubled quote inside a literal stands for one quote.
  const auto quoted = EditPattern::parse("(\"a\"\"b\")");
  ASSERT_TRUE(quoted.has_value());
  EXPECT_EQ("a\"b", quoted->literal(0));
}

TEST(EditPattern, RejectsMalformedText) {
  // Besides grammar, limits are tried: sixteen groups nested inside the outer parentheses, and a
  // repeat count of 100001. Each refusal must also leave a message.
  for (const char* text :
       {"", "i6", "(i6", "(i)", "(f15)", "(f15.)", "(x)", "(i6 i6)", "(q3)", "(\"open)", "(i0)",
        "(i6))", "(,i6)", "(1(2(3(4(5(6(7(8(9(1(2(3(4(5(6(7(i1)))))))))))))))))", "(100001i2)"}) {
    std::string error;
    EXPECT_FALSE(EditPattern::parse(text, &error).has_value()) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
}

}  // namespace
