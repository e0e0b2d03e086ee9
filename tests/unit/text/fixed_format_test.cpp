/*
 * Checks how numbers are laid out in fields of fixed width. Small wrappers give the formatters a
 * string of exactly that width, and the tables compare the whole field, padding included. The
 * tables hold chosen edge cases: ties, signs, overflow and special values. A random test then
 * builds the expected field from the standard library's exact conversion and compares it with the
 * formatter's.
 */
#include "text/fixed_format.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <string>

namespace {

using wfmerge::format_fixed;
using wfmerge::format_integer;

// The string starts full of question marks, so any byte of the field that the formatter leaves
// unwritten shows up in the comparison.
std::string fixed(int w, int d, double x, bool plus) {
  std::string s(static_cast<std::size_t>(w), '?');
  format_fixed(s.data(), w, d, x, plus);
  return s;
}

std::string integer(int w, std::int64_t v, bool plus) {
  std::string s(static_cast<std::size_t>(w), '?');
  format_integer(s.data(), w, v, plus);
  return s;
}

// `w` is the field's whole width and `d` its decimals. `plus` asks for a sign on values that are
// not negative; a NaN stays unsigned either way.
struct FixedCase {
  int w, d;
  double x;
  bool plus;
  const char* expected;
};

constexpr double kInf = std::numeric_limits<double>::infinity();

// Rounding comes before the check of the width: 999.99999999996 becomes 1000.0000000000, whose 15
// characters fill the field, so the plus sign makes it overflow into asterisks. A minus sign
// survives rounding to zero. Infinity is shortened to "Inf" when the long form does not fit, and
// turns to asterisks when "-Inf" does not fit either.
const FixedCase kFixedCases[] = {
    {15, 10, 0.25, false, "   0.2500000000"},
    {15, 10, 0.0, true, "  +0.0000000000"},
    {15, 10, 0.0, false, "   0.0000000000"},
    {15, 10, -0.125, true, "  -0.1250000000"},
    {15, 10, -0.0, false, "  -0.0000000000"},
    {15, 10, -0.0, true, "  -0.0000000000"},
    {15, 10, -0.00000000004, false, "  -0.0000000000"},
    {15, 10, -4.9e-11, true, "  -0.0000000000"},
    {15, 10, 2.5e-11, false, "   0.0000000000"},
    {15, 10, 0.1, false, "   0.1000000000"},
    {15, 10, 1234.5678901234567, false, "1234.5678901235"},
    {15, 10, 0.12345678905, false, "   0.1234567891"},  // looks like a tie, lies above it
    {15, 10, 0.00048828125000001, false, "   0.0004882813"},
    // Exactly halfway between two neighbours of the last decimal: to the even one.
    {15, 10, 0.00048828125, false, "   0.0004882812"},  // 2^-11
    {15, 10, -0.00048828125, true, "  -0.0004882812"},
    {15, 10, 0.00146484375, true, "  +0.0014648438"},  // 3 * 2^-11
    {15, 10, 1.00048828125, false, "   1.0004882812"},
    {15, 10, 0.000000000050000000000000003, false, "   0.0000000001"},  // above the tie
    {14, 8, 0.001953125, false, "    0.00195312"},                      // 2^-9
    {14, 8, 0.005859375, false, "    0.00585938"},                      // 3 * 2^-9
    {14, 8, -12.001953125, false, "  -12.00195312"},
    {5, 1, 0.25, false, "  0.2"},  // general path
    {5, 1, 0.75, false, "  0.8"},
    {30, 21, 0.5 + 0x1p-22, false, "       0.500000238418579101562"},  // beyond 19 digits
    {15, 10, 1.0 / 3.0, true, "  +0.3333333333"},
    {15, 10, -2.0 / 3.0, true, "  -0.6666666667"},
    {15, 10, 5e-324, false, "   0.0000000000"},
    {15, 10, -5e-324, false, "  -0.0000000000"},
    // Limits of F15.10.
    {15, 10, 9999.9999999999, false, "9999.9999999999"},
    {15, 10, 10000.0, false, "***************"},
    {15, 10, 999.9999999999, true, "+999.9999999999"},
    {15, 10, 999.99999999996, true, "***************"},
    {15, 10, -999.99999999996, false, "***************"},
    {15, 10, 1e300, false, "***************"},
    {15, 10, -1e300, true, "***************"},
    // Limits of F14.8.
    {14, 8, 99999.99999999, false, "99999.99999999"},
    {14, 8, -9999.99999999, false, "-9999.99999999"},
    {14, 8, -10000.0, false, "**************"},
    {14, 8, 1.5, false, "    1.50000000"},
    {14, 8, 3.14159265358979, false, "    3.14159265"},
    {14, 8, -2.718281828459045, false, "   -2.71828183"},
    {14, 8, 12345.678901234, false, "12345.67890123"},
    // Not numbers and infinities.
    {15, 10, std::nan(""), false, "            NaN"},
    {15, 10, std::nan(""), true, "            NaN"},
    {15, 10, kInf, false, "       Infinity"},
    {15, 10, -kInf, false, "      -Infinity"},
    {15, 10, kInf, true, "      +Infinity"},
    {4, 1, -kInf, false, "-Inf"},
    {3, 1, -kInf, false, "***"},
    // The leading zero goes only when there is no room for it.
    {5, 3, 0.25, false, "0.250"},
    {4, 3, 0.25, false, ".250"},
    {5, 3, -0.25, false, "-.250"},
    // Precisions outside the fast paths.
    {30, 20, 0.1, false, "        0.10000000000000000555"},
    {40, 2, 1e25, false, "           10000000000000000905969664.00"},
};

TEST(FormatFixed, Table) {
  for (const auto& c : kFixedCases)
    EXPECT_EQ(c.expected, fixed(c.w, c.d, c.x, c.plus))
        << "F" << c.w << "." << c.d << " of " << c.x << (c.plus ? " (plus)" : "");
}

// |x| rounded to d digits by the standard library's exact fixed conversion
// (ties to even).
std::string reference(double x, int d) {
  // The largest double has 309 digits before the point, so 400 bytes hold any value with the 8 or
  // 10 decimals used here.
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::fixed, d);
  return std::string(buf, r.ptr);
}

TEST(FormatFixed, AgreesWithExactConversionOnRandomValues) {
  std::mt19937_64 rng(12345);
  std::uniform_real_distribution<double> mant(-1.0, 1.0);
  // The range runs from values that round to zero up to nearly a million, which is too wide for
  // both formats, so the padded and the overflowing fields are both tried.
  std::uniform_int_distribution<int> scale(-14, 6);
  for (int i = 0; i < 200000; ++i) {
    const double x = mant(rng) * std::pow(10.0, scale(rng));
    for (const auto& [w, d] : {std::pair{15, 10}, std::pair{14, 8}}) {
      std::string digits = reference(x, d);
      if (digits.rfind("0.", 0) == 0 && static_cast<int>(digits.size()) + 1 > w) digits.erase(0, 1);
      // The sign comes from x itself, not from its digits, so a tiny negative value is expected as
      // "-0.0000000000".
      std::string want = (std::signbit(x) ? "-" : "") + digits;
      // This must come before the padding: there the width minus the length is unsigned and would
      // wrap to a huge count if the text were longer than the field.
      if (static_cast<int>(want.size()) > w) want = std::string(static_cast<std::size_t>(w), '*');
      want.insert(0, static_cast<std::size_t>(w) - want.size(), ' ');
      ASSERT_EQ(want, fixed(w, d, x, false)) << "x = " << x;
    }
  }
}

// The value has 64 bits so that numbers beyond the 32-bit range can be tried as well.
struct IntCase {
  int w;
  std::int64_t v;
  bool plus;
  const char* expected;
};

TEST(FormatInteger, Table) {
  // Zero takes a plus sign when one is asked for. The sign counts towards the width, so -99999
  // fills six places and -100000 overflows them. 4294967296 is 2^32, which would print as 0 if it
  // were cut to 32 bits; the asterisks show that it is not.
  const IntCase cases[] = {
      {6, 130, false, "   130"},
      {6, 999999, false, "999999"},
      {6, -99999, false, "-99999"},
      {6, 1000000, false, "******"},
      {6, -100000, false, "******"},
      {6, 0, false, "     0"},
      {6, 5, true, "    +5"},
      {6, 0, true, "    +0"},
      {12, 8, false, "           8"},
      {12, -2147483648LL, false, " -2147483648"},
      {11, -2147483648LL, false, "-2147483648"},
      {11, 2147483647, false, " 2147483647"},
      {6, 4294967296LL, false, "******"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, integer(c.w, c.v, c.plus)) << c.v;
}

}  // namespace
