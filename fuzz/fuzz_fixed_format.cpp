// Property target for fixed-point output: random doubles (every exponent,
// and exact ties built on purpose) through every Fw.d path, compared with an
// independent reference, the double's exact decimal expansion rounded in
// integer arithmetic. Where the value fits its field, the field is also
// read back through the edited reader's field parser and must give the
// double nearest to the digits written. Any difference traps.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "text/decimal.h"
#include "text/fixed_format.h"

namespace {

// The exact decimal digits of m * 2^e (m < 2^64), with `scale` digits after
// an implied point: a little-endian base-10^9 number scaled by 10^scale.
struct Decimal {
  std::vector<std::uint32_t> limbs;  // base 10^9, least significant first
  int scale = 0;                     // digits after the point

  void multiply(std::uint32_t f) {
    std::uint64_t carry = 0;
    for (auto& l : limbs) {
      const std::uint64_t v = std::uint64_t{l} * f + carry;
      l = static_cast<std::uint32_t>(v % 1000000000);
      carry = v / 1000000000;
    }
    while (carry != 0) {
      limbs.push_back(static_cast<std::uint32_t>(carry % 1000000000));
      carry /= 1000000000;
    }
  }
  std::string digits() const {  // without leading zeros; "0" for zero
    std::string s;
    for (std::size_t i = limbs.size(); i-- > 0;) {
      std::string part = std::to_string(limbs[i]);
      if (!s.empty()) part.insert(0, 9 - part.size(), '0');
      s += part;
    }
    const std::size_t nz = s.find_first_not_of('0');
    return nz == std::string::npos ? "0" : s.substr(nz);
  }
};

Decimal exact(std::uint64_t m, int e) {
  Decimal x;
  x.limbs = {static_cast<std::uint32_t>(m % 1000000000),
             static_cast<std::uint32_t>(m / 1000000000 % 1000000000),
             static_cast<std::uint32_t>(m / 1000000000 / 1000000000)};
  if (e >= 0) {
    for (int i = 0; i < e; ++i) x.multiply(2);
  } else {
    // m / 2^k = m * 5^k / 10^k
    for (int i = 0; i < -e; ++i) x.multiply(5);
    x.scale = -e;
  }
  return x;
}

// |value| rounded to d fraction digits, ties to even: integer digits ("" for
// zero) and exactly d fraction digits.
void rounded(double value, int d, std::string& int_part, std::string& frac) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const int biased = static_cast<int>((bits >> 52) & 0x7ff);
  std::uint64_t m = bits & ((std::uint64_t{1} << 52) - 1);
  int e = -1074;
  if (biased != 0) {
    m |= std::uint64_t{1} << 52;
    e = biased - 1075;
  }
  const Decimal x = exact(m, e);
  std::string all = x.digits();
  if (static_cast<int>(all.size()) <= x.scale) all.insert(0, x.scale + 1 - all.size(), '0');
  const std::size_t point = all.size() - static_cast<std::size_t>(x.scale);
  std::string ip = all.substr(0, point);
  std::string fp = all.substr(point);
  if (static_cast<int>(fp.size()) < d) fp.append(d - fp.size(), '0');
  const std::string kept = fp.substr(0, static_cast<std::size_t>(d));
  const std::string rest = fp.substr(static_cast<std::size_t>(d));
  std::string n = ip + kept;  // the value times 10^d, truncated
  bool up = false;
  if (!rest.empty() && rest[0] > '5') up = true;
  if (!rest.empty() && rest[0] == '5') {
    const bool beyond = rest.find_first_not_of('0', 1) != std::string::npos;
    up = beyond || ((n.back() - '0') % 2 == 1);
  }
  if (up) {
    std::size_t i = n.size();
    while (i > 0 && n[i - 1] == '9') n[--i] = '0';
    if (i == 0)
      n.insert(0, 1, '1');
    else
      ++n[i - 1];
  }
  int_part = n.substr(0, n.size() - static_cast<std::size_t>(d));
  frac = n.substr(n.size() - static_cast<std::size_t>(d));
  const std::size_t nz = int_part.find_first_not_of('0');
  int_part = nz == std::string::npos ? "" : int_part.substr(nz);
}

std::string justified(const std::string& text, int w) {
  if (static_cast<int>(text.size()) > w) return std::string(static_cast<std::size_t>(w), '*');
  return std::string(static_cast<std::size_t>(w) - text.size(), ' ') + text;
}

std::string reference(double x, int w, int d, bool plus) {
  if (std::isnan(x)) return justified("NaN", w);
  const std::string sign = std::signbit(x) ? "-" : (plus ? "+" : "");
  if (std::isinf(x)) {
    const int room = w - static_cast<int>(sign.size());
    return justified(sign + (room >= 8 ? "Infinity" : "Inf"), w);
  }
  std::string ip, fp;
  rounded(x, d, ip, fp);
  std::string text = sign + ip + "." + fp;
  if (ip.empty() && static_cast<int>(text.size()) < w) text = sign + "0." + fp;
  return justified(text, w);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 11) return 0;
  // The system's two fields half of the time, any other field otherwise.
  int w = 15, d = 10;
  switch (data[0] % 4) {
    case 0:
      break;
    case 1:
      w = 14;
      d = 8;
      break;
    default:
      w = 1 + data[0] % 40;
      d = 1 + data[1] % 25;
  }
  const bool plus = (data[2] & 1) != 0;
  std::uint64_t bits;
  std::memcpy(&bits, data + 3, sizeof bits);
  double x;
  if ((data[2] & 6) == 0) {
    // An exact tie for d digits: an odd multiple of 2^-(d+1), of any size
    // below 2^52.
    const std::uint64_t odd = ((bits >> 12) >> ((data[2] >> 3) % 52)) | 1;
    x = std::ldexp(static_cast<double>(odd), -(d + 1));
    if ((bits & 1) != 0) x = -x;
  } else {
    std::memcpy(&x, &bits, sizeof x);
  }

  std::string got(static_cast<std::size_t>(w), '?');
  wfmerge::format_fixed(got.data(), w, d, x, plus);
  const std::string want = reference(x, w, d, plus);
  if (got != want) __builtin_trap();

  // Read back what fits: the edited reader must give the double nearest to
  // the digits written.
  if (std::isfinite(x) && got.find('*') == std::string::npos) {
    double back = 0;
    if (!wfmerge::parse_field(got, d, back)) __builtin_trap();
    std::string text = got;
    text.erase(0, text.find_first_not_of(' '));
    const double nearest = std::strtod(text.c_str(), nullptr);
    if (std::memcmp(&back, &nearest, sizeof back) != 0) __builtin_trap();
  }
  return 0;
}
