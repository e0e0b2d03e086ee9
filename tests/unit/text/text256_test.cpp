/*
 * Checks a text of fixed length, 256 bytes, that is cut or padded with blanks to fit, and the
 * comparison that goes with it. Trailing blanks do not count in a match, but leading blanks, tabs
 * and letter case do.
 */
#include "text/text256.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using wfmerge::blank_padded_equal;
using wfmerge::Text256;

TEST(Text256, CutsAndPads) {
  EXPECT_EQ("abc", Text256("abc").trimmed());
  EXPECT_EQ(' ', Text256("abc").data()[255]);
  const std::string long_text = std::string(256, 'a') + "bcd";
  EXPECT_EQ(std::string(256, 'a'), Text256(long_text).trimmed());
  EXPECT_EQ("", Text256("   ").trimmed());
  EXPECT_EQ("  lead", Text256("  lead  ").trimmed());
}

TEST(Text256, MatchingRule) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"U", "U", true},
      {"U   ", "U", true},
      {"u", "U", false},
      {" U", "U", false},
      {"U\t", "U", false},
      {"", "U", false},
      {"centres", "centres", true},
      {"Centres", "centres", false},
      {"", "", true},
      {"centres ", "centres", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.equal, blank_padded_equal(c.a, c.b)) << '"' << c.a << "\" vs \"" << c.b << '"';
    EXPECT_EQ(c.equal, Text256(c.a).holds(c.b)) << '"' << c.a << "\" vs \"" << c.b << '"';
  }
  // The stored text is cut but the argument is not, so 257 letters cannot match, while 300 stored
  // ones match 256 plus blanks.
  EXPECT_FALSE(Text256(std::string(256, 'x')).holds(std::string(257, 'x')));
  EXPECT_TRUE(Text256(std::string(300, 'x')).holds(std::string(256, 'x') + "   "));
}

}  // namespace
