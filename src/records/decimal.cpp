#include "records/decimal.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace wfmerge {

namespace {

constexpr double kExact10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                 1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_nocase(std::string_view s, std::string_view word) {
  if (s.size() != word.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (lower(s[i]) != word[i]) return false;
  return true;
}

// The correctly rounded value of digits * 10^exp10 through the standard
// library, for the rare inputs that the exact fast path does not cover.
double slow_convert(std::string_view digits, long exp10) {
  std::string text(digits);
  text += 'e';
  text += std::to_string(exp10);
  double v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec == std::errc::result_out_of_range) {
    // Beyond the double range: nearest is infinity, or zero for tiny values.
    const long magnitude = exp10 + static_cast<long>(digits.size());
    return magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  }
  return v;
}

}  // namespace

bool parse_integer(std::string_view s, std::int32_t& out) {
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i == s.size()) return false;
  std::int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (!is_digit(s[i])) return false;
    v = v * 10 + (s[i] - '0');
    if (v > std::int64_t{1} << 31) return false;
  }
  if (negative) v = -v;
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
    return false;
  out = static_cast<std::int32_t>(v);
  return true;
}

bool parse_real(std::string_view s, int implied_decimals, double& out) {
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  const std::string_view body = s.substr(i);
  if (!body.empty() && !is_digit(body[0]) && body[0] != '.') {
    if (equals_nocase(body, "inf") || equals_nocase(body, "infinity")) {
      out = negative ? -std::numeric_limits<double>::infinity()
                     : std::numeric_limits<double>::infinity();
      return true;
    }
    if (i == 0 && equals_nocase(body, "nan")) {
      out = std::numeric_limits<double>::quiet_NaN();
      return true;
    }
    return false;
  }
  // Mantissa: significant digits (leading zeros dropped) and the place of
  // the point.
  std::uint64_t m = 0;
  int sig = 0;            // significant digits seen
  int kept = 0;           // digits held exactly in m (at most 19)
  long point_shift = 0;   // digits after the point
  bool seen_point = false, any_digit = false;
  std::size_t first_sig = std::string_view::npos;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (is_digit(c)) {
      any_digit = true;
      if (seen_point) ++point_shift;
      if (sig == 0 && c == '0') continue;
      if (sig == 0) first_sig = i;
      ++sig;
      if (kept < 19) {
        m = m * 10 + static_cast<std::uint64_t>(c - '0');
        ++kept;
      }
    } else if (c == '.') {
      if (seen_point) return false;
      seen_point = true;
    } else {
      break;
    }
  }
  if (!any_digit) return false;
  const std::size_t mant_end = i;
  // Exponent: a letter E or D and a signed integer, or a sign and an integer.
  long exponent = 0;
  if (i < s.size()) {
    const char c = lower(s[i]);
    if (c == 'e' || c == 'd') ++i;
    else if (c != '+' && c != '-') return false;
    bool exp_negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) exp_negative = s[i++] == '-';
    if (i == s.size()) return false;
    for (; i < s.size(); ++i) {
      if (!is_digit(s[i])) return false;
      if (exponent < 100000) exponent = exponent * 10 + (s[i] - '0');
    }
    if (exp_negative) exponent = -exponent;
  }
  const long scale = seen_point ? point_shift : implied_decimals;
  if (sig == 0) {
    out = negative ? -0.0 : 0.0;
    return true;
  }
  // value = S * 10^exp10, S the integer of the `sig` significant digits.
  const long exp10 = exponent - scale;
  // m holds S exactly when sig <= 19. With m <= 2^53 and |exp10| <= 22 one
  // correctly rounded operation on exact operands gives the nearest double.
  if (sig <= 19 && m <= (std::uint64_t{1} << 53) && exp10 >= -22 && exp10 <= 22) {
    const double dm = static_cast<double>(m);
    const double v = exp10 < 0 ? dm / kExact10[-exp10] : dm * kExact10[exp10];
    out = negative ? -v : v;
    return true;
  }
  // General case: hand every significant digit to the exact converter.
  std::string digits;
  digits.reserve(static_cast<std::size_t>(sig));
  for (std::size_t k = first_sig; k < mant_end; ++k)
    if (is_digit(s[k])) digits += s[k];
  const double v = slow_convert(digits, exp10);
  out = negative ? -v : v;
  return true;
}

}  // namespace wfmerge
