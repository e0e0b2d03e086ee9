#include "text/fixed_format.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "text/powers_of_ten.h"

namespace wfmerge {

namespace {

__extension__ typedef unsigned __int128 U128;  // the compilers' 128-bit integer

void stars(char* out, int w) {
  std::memset(out, '*', static_cast<std::size_t>(w));
}

// Right-justifies `text` in w columns, or asterisks when it does not fit.
void place(char* out, int w, const char* text, int len) {
  if (len > w) return stars(out, w);
  std::memset(out, ' ', static_cast<std::size_t>(w - len));
  std::memcpy(out + (w - len), text, static_cast<std::size_t>(len));
}

// Writes the decimal digits of v ending just before `end`; returns the start.
char* digits_backward(char* end, std::uint64_t v) {
  static const char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  while (v >= 100) {
    const unsigned r = static_cast<unsigned>(v % 100);
    v /= 100;
    end -= 2;
    std::memcpy(end, kPairs + 2 * r, 2);
  }
  if (v >= 10) {
    end -= 2;
    std::memcpy(end, kPairs + 2 * v, 2);
  } else {
    *--end = static_cast<char>('0' + v);
  }
  return end;
}

// Exactly rounded |x| * 10^d as an integer, for |x| < 10^(19-d), d <= 19:
// x = m * 2^-sh exactly, and the 128-bit product m * 10^d is shifted right
// by sh, rounded to nearest; a value exactly halfway between two integers
// goes to the even one, as printf rounds.
std::uint64_t scaled_round(double ax, int d) {
  std::uint64_t bits;
  std::memcpy(&bits, &ax, sizeof bits);
  const unsigned biased = static_cast<unsigned>(bits >> 52) & 0x7ff;
  const std::uint64_t frac = bits & ((std::uint64_t{1} << 52) - 1);
  const std::uint64_t m = biased == 0 ? frac : frac | (std::uint64_t{1} << 52);
  if (biased >= 1075) return (m << (biased - 1075)) * kPow10[d];
  unsigned sh = 1075 - (biased == 0 ? 1 : biased);
  if (sh > 127) sh = 127;  // m * 10^d < 2^117 rounds to 0 all the same
  const U128 p = static_cast<U128>(m) * kPow10[d];
  const auto q = static_cast<std::uint64_t>(p >> sh);
  const U128 rest = p & ((U128{1} << sh) - 1);
  const U128 half = U128{1} << (sh - 1);
  return q + ((rest > half || (rest == half && (q & 1) != 0)) ? 1 : 0);
}

// Lays out sign, integer digits, point and d fraction digits, right-justified.
// `int_digits` may be empty when the integer part is zero.
void lay_out(char* out, int w, char sign, const char* int_digits, int n_int, const char* frac,
             int d) {
  int len = (sign != 0 ? 1 : 0) + n_int + 1 + d;
  if (len > w) return stars(out, w);
  const bool lead_zero = n_int == 0 && len < w;
  if (lead_zero) ++len;
  char* p = out;
  std::memset(p, ' ', static_cast<std::size_t>(w - len));
  p += w - len;
  if (sign != 0) *p++ = sign;
  if (lead_zero) *p++ = '0';
  std::memcpy(p, int_digits, static_cast<std::size_t>(n_int));
  p += n_int;
  *p++ = '.';
  std::memcpy(p, frac, static_cast<std::size_t>(d));
}

// The eight decimal digits of v < 10^8 as ASCII bytes, first digit in the
// lowest byte: the halves, then their hundreds, then their tens are split in
// parallel lanes of one 64-bit word.
inline std::uint64_t ascii_eight_digits(std::uint32_t v) {
  const std::uint64_t merged = (v / 10000) | (static_cast<std::uint64_t>(v % 10000) << 32);
  const std::uint64_t hundreds = ((merged * 10486) >> 20) & ((0x7FULL << 32) | 0x7FULL);
  const std::uint64_t pairs = hundreds | ((merged - hundreds * 100) << 16);
  const std::uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000FULL;
  const std::uint64_t digits = tens | ((pairs - tens * 10) << 8);
  return digits + 0x3030303030303030ULL;
}

// Fw.d for the system's two fields, with the width and precision known to
// the compiler: digits go straight to their columns, then the sign and
// blanks in front.
template <int W, int D>
void fixed_field(char* out, std::uint64_t n, char sign) {
  static_assert(W <= 24 && D >= 8 && D <= 10 && D + 1 < W);
  // The last eight digits apart from the rest, so that the two conversions
  // do not wait for each other.
  const std::uint64_t high = n / 100000000;
  const std::uint64_t tail = ascii_eight_digits(static_cast<std::uint32_t>(n - high * 100000000));
  constexpr std::uint64_t kHeadScale = kPow10[D - 8];
  const std::uint64_t ip = high / kHeadScale;
  const std::uint64_t head = high % kHeadScale;  // fraction digits before the last eight
  char* const end = out + W;
  int n_int = 0;
  for (std::uint64_t t = ip; t != 0; t /= 10) ++n_int;
  const int len = n_int + 1 + D + (sign != 0 ? 1 : 0);
  if (len > W) return stars(out, W);
  std::memset(out, ' ', W - D - 1);
  std::memcpy(end - 8, &tail, 8);
  if constexpr (D == 10) {
    end[-10] = static_cast<char>('0' + head / 10);
    end[-9] = static_cast<char>('0' + head % 10);
  } else if constexpr (D == 9) {
    end[-9] = static_cast<char>('0' + head);
  }
  char* p = end - D - 1;
  *p = '.';
  if (n_int == 0) {
    if (len < W) *--p = '0';
  } else {
    for (std::uint64_t t = ip; t != 0; t /= 10) *--p = static_cast<char>('0' + t % 10);
  }
  // The column before the digits holds the sign or stays blank; written
  // either way, so that a random sign costs no mispredicted branch.
  if (p > out) p[-1] = sign != 0 ? sign : ' ';
}

void fixed_general(char* out, int w, std::uint64_t n, int d, char sign) {
  const std::uint64_t ip = n / kPow10[d];
  std::uint64_t fp = n % kPow10[d];
  char frac[20];
  for (int i = d - 1; i >= 0; --i) {
    frac[i] = static_cast<char>('0' + fp % 10);
    fp /= 10;
  }
  char ibuf[20];
  char* start = ibuf + 20;
  if (ip != 0) start = digits_backward(ibuf + 20, ip);
  lay_out(out, w, sign, start, static_cast<int>(ibuf + 20 - start), frac, d);
}

// Any width and precision: the standard library's exact fixed conversion.
void fixed_slow(char* out, int w, double ax, int d, char sign) {
  std::string buf(static_cast<std::size_t>(d) + 400, '\0');
  const auto r =
      std::to_chars(buf.data(), buf.data() + buf.size(), ax, std::chars_format::fixed, d);
  const char* dot = static_cast<const char*>(std::memchr(buf.data(), '.', r.ptr - buf.data()));
  if (dot == nullptr) dot = r.ptr;  // only when d is 0
  const int n_int_all = static_cast<int>(dot - buf.data());
  const bool zero_int = n_int_all == 1 && buf[0] == '0';
  lay_out(out, w, sign, buf.data(), zero_int ? 0 : n_int_all, dot + 1, d);
}

}  // namespace

void format_integer(char* out, int w, std::int64_t value, bool plus) {
  char buf[24];
  const std::uint64_t mag =
      value < 0 ? ~static_cast<std::uint64_t>(value) + 1 : static_cast<std::uint64_t>(value);
  char* start = digits_backward(buf + 24, mag);
  if (value < 0) {
    *--start = '-';
  } else if (plus) {
    *--start = '+';
  }
  place(out, w, start, static_cast<int>(buf + 24 - start));
}

// The system's fields for values of magnitude below 2^K: every such value
// that fits the field is here, and the work is a few integer operations on
// the bits of the double, with no test for NaN or infinity needed.
template <int W, int D, int K>
bool fixed_direct(char* out, double value, bool plus) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  if ((static_cast<unsigned>(bits >> 52) & 0x7ff) >= 1023 + K) return false;
  const char sign = (bits >> 63) != 0 ? '-' : (plus ? '+' : 0);
  fixed_field<W, D>(out, scaled_round(std::fabs(value), D), sign);
  return true;
}

void format_fixed(char* out, int w, int d, double value, bool plus) {
  if (w == 15 && d == 10 && fixed_direct<15, 10, 14>(out, value, plus)) return;
  if (w == 14 && d == 8 && fixed_direct<14, 8, 17>(out, value, plus)) return;
  if (std::isnan(value)) return place(out, w, "NaN", 3);
  const bool negative = std::signbit(value);
  const char sign = negative ? '-' : (plus ? '+' : 0);
  const double ax = std::fabs(value);
  if (std::isinf(value)) {
    char buf[9];
    int len = 0;
    if (sign != 0) buf[len++] = sign;
    const int room = w - len;
    const char* word = room >= 8 ? "Infinity" : "Inf";
    const int wl = room >= 8 ? 8 : 3;
    std::memcpy(buf + len, word, static_cast<std::size_t>(wl));
    return place(out, w, buf, len + wl);
  }
  if (d <= 19 && ax < static_cast<double>(kPow10[19 - d])) {
    return fixed_general(out, w, scaled_round(ax, d), d, sign);
  }
  // Any value of 10^w or more needs more than w columns (powers of ten up to
  // 10^22 are exact doubles).
  if (w <= 22 && ax >= kExact10[w]) return stars(out, w);
  fixed_slow(out, w, ax, d, sign);
}

}  // namespace wfmerge
