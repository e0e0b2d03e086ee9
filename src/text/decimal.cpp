#include "text/decimal.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "text/powers_of_ten.h"

namespace wfmerge {

namespace {

// m * 10^exp10 for m <= 2^53 and |exp10| <= 22: both operands are exact
// doubles, so the one correctly rounded operation gives the nearest double.
double exact_scaled(std::uint64_t m, long exp10, bool negative) {
  const double dm = static_cast<double>(m);
  const double v = exp10 < 0 ? dm / kExact10[-exp10] : dm * kExact10[exp10];
  return negative ? -v : v;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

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

// Eight ASCII digits at p as their value; false when one is not a digit.
bool parse_eight_digits(const char* p, std::uint64_t& value) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  v -= 0x3030303030303030ULL;
  // Each byte must now lie in 0..9: no borrow, and adding 118 sets no top bit.
  if (((v | (v + 0x7676767676767676ULL)) & 0x8080808080808080ULL) != 0) return false;
  v = (v * 10) + (v >> 8);
  v = (((v & 0x000000FF000000FFULL) * (100 + (1000000ULL << 32))) +
       (((v >> 16) & 0x000000FF000000FFULL) * (1 + (10000ULL << 32)))) >>
      32;
  value = v;
  return true;
}

// The usual form of a real, [sign] digits "." digits with at most 19
// digits: its value as one correctly rounded operation, without the general
// scan. False, with `out` untouched, for any other text.
bool plain_decimal(std::string_view s, double& out) {
  const std::size_t n = s.size();
  std::size_t i = 0;
  bool negative = false;
  if (i < n && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  std::uint64_t m = 0;
  const std::size_t int_start = i;
  while (i < n && is_digit(s[i])) m = m * 10 + static_cast<std::uint64_t>(s[i++] - '0');
  const std::size_t int_digits = i - int_start;
  if (i == n || s[i] != '.' || int_digits > 19) return false;
  const std::size_t frac_start = ++i;
  std::uint64_t eight;
  if (n - i >= 8 && int_digits + 8 <= 19 && parse_eight_digits(s.data() + i, eight)) {
    m = m * 100000000 + eight;
    i += 8;
  }
  while (i < n && is_digit(s[i]) && i - int_start <= 19)
    m = m * 10 + static_cast<std::uint64_t>(s[i++] - '0');
  const std::size_t frac_digits = i - frac_start;
  if (i != n || int_digits + frac_digits == 0 || int_digits + frac_digits > 19 ||
      frac_digits > 22 || m > (std::uint64_t{1} << 53))
    return false;
  out = exact_scaled(m, -static_cast<long>(frac_digits), negative);
  return true;
}

}  // namespace

namespace {

// 0x33 in each byte of v that is a decimal digit: its high half is 3, and
// adding 6 to its low half does not carry into the high half (a carry out
// of a byte of 0xFA or more spoils only its neighbour's answer when that
// byte is no digit itself).
constexpr std::uint64_t digit_halves(std::uint64_t v) {
  constexpr std::uint64_t kHigh = 0xF0F0F0F0F0F0F0F0ULL;
  return (v & kHigh) | (((v + 0x0606060606060606ULL) & kHigh) >> 4);
}
constexpr std::uint64_t kAllDigits = 0x3333333333333333ULL;

}  // namespace

std::uint64_t digit_bytes(std::uint64_t v) {
  constexpr std::uint64_t k7f = 0x7F7F7F7F7F7F7F7FULL;
  const std::uint64_t x = digit_halves(v) ^ kAllDigits;  // 0 in each digit byte
  return ~(((x & k7f) + k7f) | x | k7f);
}

bool eight_digits(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return digit_halves(v) == kAllDigits;
}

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
  if (plain_decimal(s, out)) return true;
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
  int sig = 0;           // significant digits seen
  int kept = 0;          // digits held exactly in m (at most 19)
  long point_shift = 0;  // digits after the point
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
    if (c == 'e' || c == 'd')
      ++i;
    else if (c != '+' && c != '-')
      return false;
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
  // m holds S exactly when sig <= 19.
  if (sig <= 19 && m <= (std::uint64_t{1} << 53) && exp10 >= -22 && exp10 <= 22) {
    out = exact_scaled(m, exp10, negative);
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

namespace {

// The layout a fixed-point field is written in: blanks, an optional sign,
// integer digits, the point in its column and `d` fraction digits filling
// the field. Returns false for anything else, which the general route reads.
bool written_layout(std::string_view f, int d, double& out) {
  const std::size_t w = f.size();
  if (d < 8 || d > 15 || w < static_cast<std::size_t>(d) + 2 || w > 24) return false;
  const std::size_t point = w - static_cast<std::size_t>(d) - 1;
  if (f[point] != '.') return false;
  std::uint64_t frac;
  if (!parse_eight_digits(f.data() + point + 1, frac)) return false;
  for (std::size_t k = point + 9; k < w; ++k) {
    const unsigned c = static_cast<unsigned char>(f[k]) - '0';
    if (c > 9) return false;
    frac = frac * 10 + c;
  }
  std::size_t k = 0;
  while (k < point && f[k] == ' ') ++k;
  bool negative = false;
  if (k < point && (f[k] == '-' || f[k] == '+')) negative = f[k++] == '-';
  std::uint64_t ip = 0;
  for (; k < point; ++k) {
    const unsigned c = static_cast<unsigned char>(f[k]) - '0';
    if (c > 9) return false;
    ip = ip * 10 + c;
  }
  if (ip >= kPow10[19 - d]) return false;  // keeps ip * 10^d + frac below 2^64
  const std::uint64_t m = ip * kPow10[d] + frac;
  if (m > (std::uint64_t{1} << 53)) return false;
  out = exact_scaled(m, -d, negative);
  return true;
}

}  // namespace

bool parse_field(std::string_view field, int implied_decimals, double& out) {
  if (written_layout(field, implied_decimals, out)) return true;
  char small[64];
  std::string big;
  char* packed = small;
  if (field.size() > sizeof small) {
    big.resize(field.size());
    packed = big.data();
  }
  std::size_t n = 0;
  for (char c : field)
    if (c != ' ') packed[n++] = c;
  if (n == 0) {
    out = 0.0;
    return true;
  }
  return parse_real(std::string_view(packed, n), implied_decimals, out);
}

}  // namespace wfmerge
