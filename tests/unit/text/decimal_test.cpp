/*
 * Checks the readers that turn text into doubles and 32-bit integers. Tables fix the accepted
 * spellings and the refusals, while random tests compare results with the original double or with
 * std::from_chars. Doubles are mostly compared by bit pattern, so an error in the last place or a
 * lost sign of zero fails. The random generators have fixed seeds, so a failure comes back on the
 * next run.
 */
#include "text/decimal.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "text/fixed_format.h"

namespace {

using wfmerge::parse_integer;
using wfmerge::parse_real;

// Distinguishes -0.0 from 0.0, which == does not. The copy through memcpy avoids reading a double
// through a pointer of another type, which the language does not allow.
std::uint64_t bits(double x) {
  std::uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

// `implied` is the number of decimals assumed when the text has no point: "6000000000" with 10
// reads as 0.6. A point in the text overrides it, so "12.5" with 10 stays 12.5.
struct RealCase {
  const char* text;
  int implied;
  double expected;
};

TEST(ParseReal, Table) {
  const double inf = std::numeric_limits<double>::infinity();
  // An exponent may start with E or D in either case, or with its sign alone: "6.0-1" is 0.6 and
  // "6.0+1" is 60. It combines with implied decimals, so "6E9" with 10 is 6e9 / 1e10 = 0.6. Values
  // out of range are accepted and become infinity or zero.
  const RealCase cases[] = {
      {"0.6000000000", 10, 0.6},
      {"-0.8000000000", 10, -0.8},
      {"6000000000", 10, 0.6},
      {"6.0E-01", 10, 0.6},
      {"6.0e-1", 10, 0.6},
      {"0.6D0", 10, 0.6},
      {"0.6d+0", 10, 0.6},
      {"6.0-1", 10, 0.6},
      {"6.0+1", 10, 60.0},
      {"6E9", 10, 0.6},
      {"12.5", 10, 12.5},
      {"+12.5", 0, 12.5},
      {"5", 0, 5.0},
      {".5", 0, 0.5},
      {"5.", 0, 5.0},
      {"0.1", 0, 0.1},
      {"1234.5678901235", 10, 1234.5678901235},
      {"2.2250738585072011e-308", 0, 2.2250738585072011e-308},
      {"1.7976931348623157e308", 0, 1.7976931348623157e308},
      {"4.9406564584124654e-324", 0, 4.9406564584124654e-324},
      {"1e400", 0, inf},
      {"-1e400", 0, -inf},
      {"1e-400", 0, 0.0},
      {"0.30000000000000001665334536938", 0, 0.30000000000000004},
      {"9007199254740993", 0, 9007199254740992.0},  // halfway: to even
      {"123456789012345678901234567890", 0, 1.2345678901234568e29},
      {"Inf", 10, inf},
      {"-infinity", 10, -inf},
      {"+INF", 10, inf},
  };
  for (const auto& c : cases) {
    // No case expects this value, so a reader that returns true without storing a result is
    // caught.
    double v = -12345;
    ASSERT_TRUE(parse_real(c.text, c.implied, v)) << c.text;
    EXPECT_EQ(bits(c.expected), bits(v)) << c.text << " gave " << v;
  }
  double v = 0;
  ASSERT_TRUE(parse_real("-0.0000000000", 10, v));
  EXPECT_TRUE(v == 0.0 && std::signbit(v));
  ASSERT_TRUE(parse_real("NaN", 10, v));
  // A NaN has many bit patterns, so its kind is tested instead of its bits.
  EXPECT_TRUE(std::isnan(v));
  ASSERT_TRUE(parse_real("nan", 10, v));
  EXPECT_TRUE(std::isnan(v));
}

TEST(ParseReal, RejectsWhatIsNotANumber) {
  // In "0.6-0.8" the second sign starts an exponent, which may not hold a point. Empty text is
  // refused here, though parse_field reads an empty field as zero.
  for (const char* bad : {"", "+", "-", ".", "1.2.3", "1e", "1e+", "1E-", "abc", "0.6-0.8", "1x",
                          "1.0f", "--1", "1e5.0", "in", "nanx", "-NaN", "1,5", "0x10"}) {
    double v = 7.0;
    EXPECT_FALSE(parse_real(bad, 10, v)) << bad;
  }
}

// Every double printed with 17 significant digits reads back to itself.
TEST(ParseReal, RoundTripsRandomDoubles) {
  std::mt19937_64 rng(99);
  char buf[64];
  for (int i = 0; i < 200000; ++i) {
    // Random bits reach all exponents, subnormals included, far more evenly than random values
    // would. Patterns for infinity and NaN are skipped.
    std::uint64_t b = rng();
    double x;
    std::memcpy(&x, &b, sizeof x);
    if (!std::isfinite(x)) continue;
    const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, 16);
    double v = 0;
    ASSERT_TRUE(parse_real(std::string_view(buf, r.ptr - buf), 0, v)) << buf;
    ASSERT_EQ(bits(x), bits(v)) << std::string(buf, r.ptr);
  }
}

// Ten-decimal fields, the common case, agree with the standard converter.
TEST(ParseReal, TenDecimalFieldsAreNearest) {
  std::mt19937_64 rng(7);
  // Fourteen digits with ten after the point give values up to 9999.9999999999 in size.
  std::uniform_int_distribution<std::int64_t> digits(-99999999999999LL, 99999999999999LL);
  for (int i = 0; i < 200000; ++i) {
    const std::int64_t n = digits(rng);
    char text[32];
    const std::uint64_t mag = static_cast<std::uint64_t>(n < 0 ? -n : n);
    // The sign is printed apart from the number, because the whole part may be zero: n = -5 gives
    // "-0.0000000005".
    std::snprintf(text, sizeof text, "%s%llu.%010llu", n < 0 ? "-" : "",
                  static_cast<unsigned long long>(mag / 10000000000ULL),
                  static_cast<unsigned long long>(mag % 10000000000ULL));
    double want = 0, got = 0;
    std::from_chars(text, text + std::strlen(text), want);
    ASSERT_TRUE(parse_real(text, 10, got)) << text;
    ASSERT_EQ(bits(want), bits(got)) << text;
  }
}

// Fields as the writer lays them out (the fast route) and others (the
// general route) read to the nearest double, or are refused.
TEST(ParseField, WrittenFieldsReadBackExactly) {
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::uniform_int_distribution<int> scale(-12, 4);
  for (int i = 0; i < 200000; ++i) {
    const double x = u(rng) * std::pow(10.0, scale(rng));
    for (const auto& [w, d] : {std::pair{15, 10}, std::pair{14, 8}}) {
      char field[16];
      wfmerge::format_fixed(field, w, d, x, (i & 1) != 0);
      const std::string_view f(field, static_cast<std::size_t>(w));
      // A number too wide for its field is written as asterisks, which hold no value to read back.
      // For example, -1234.5 with ten decimals needs 16 characters and has 15.
      if (f.find('*') != std::string_view::npos) continue;
      // std::from_chars takes neither leading blanks nor a plus sign, so the reference gets the
      // text without them, while parse_field gets the whole field.
      std::string text(f.substr(f.find_first_not_of(' ')));
      if (text[0] == '+') text.erase(0, 1);
      double want = 0, got = 0;
      std::from_chars(text.data(), text.data() + text.size(), want);
      ASSERT_TRUE(wfmerge::parse_field(f, d, got)) << f;
      ASSERT_EQ(bits(want), bits(got)) << f;
    }
  }
}

TEST(ParseField, Table) {
  // Blanks count for nothing even between digits, so "1 2 . 5" is 12.5, and a field of blanks
  // alone is zero.
  const RealCase good[] = {
      {"   0.6000000000", 10, 0.6},
      {"  -0.8000000000", 10, -0.8},
      {"9999.9999999999", 10, 9999.9999999999},
      {"+999.9999999999", 10, 999.9999999999},
      {"     6000000000", 10, 0.6},
      {"   1 2 . 5     ", 10, 12.5},
      {"               ", 10, 0.0},
      {"", 10, 0.0},
      {"   0.6000000000 ", 10, 0.6},  // not the written layout: the general route
      {"  12.34567890", 8, 12.3456789},
  };
  for (const auto& c : good) {
    double v = -1;
    ASSERT_TRUE(wfmerge::parse_field(c.text, c.implied, v)) << '"' << c.text << '"';
    EXPECT_EQ(bits(c.expected), bits(v)) << '"' << c.text << '"';
  }
  double v = 0;
  ASSERT_TRUE(wfmerge::parse_field("  -0.0000000000", 10, v));
  EXPECT_TRUE(v == 0.0 && std::signbit(v));
  // The colon is the character right after '9', so it catches a digit test with a loose upper
  // bound. Without its blanks, "0.6 -0.8" becomes the "0.6-0.8" that parse_real refuses too.
  for (const char* bad : {"   0.60000000x0", "  0-.5000000000", "   0.6 -0.8    ", "1.2.3",
                          "   0.600000000:", "  --0.500000000", "\x01"}) {
    EXPECT_FALSE(wfmerge::parse_field(bad, 10, v)) << "\"" << bad << "\" read as " << v;
  }
}

TEST(ParseInteger, Table) {
  // The smallest value is written as a difference because 2147483648 does not fit in an int.
  const std::pair<const char*, std::int32_t> good[] = {{"42", 42},
                                                       {"-2147483648", -2147483647 - 1},
                                                       {"2147483647", 2147483647},
                                                       {"+7", 7},
                                                       {"007", 7},
                                                       {"-0", 0}};
  for (const auto& [text, want] : good) {
    std::int32_t v = 1;
    ASSERT_TRUE(parse_integer(text, v)) << text;
    EXPECT_EQ(want, v) << text;
  }
  // One step past either end of the range is refused, not wrapped round. Unlike parse_field, this
  // reader does not skip blanks.
  for (const char* bad :
       {"2147483648", "-2147483649", "99999999999999999999", "1.0", "", "-", "4a", "1e3", " 1"}) {
    std::int32_t v = 1;
    EXPECT_FALSE(parse_integer(bad, v)) << bad;
  }
}

}  // namespace
