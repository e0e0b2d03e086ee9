// Decimal text to numbers, exact and locale-free.
//
// Both functions take text without blanks and return false for text that is
// not a number of their kind; they never allocate on the common paths.
#pragma once

#include <cstdint>
#include <string_view>

namespace wfmerge {

// [sign] digits: a value in the signed 32-bit range.
bool parse_integer(std::string_view s, std::int32_t& out);

// [sign] mantissa [exponent], the mantissa digits with at most one point, the
// exponent E or D (either case) with an optionally signed integer, or a sign
// and an integer. Without a point the last `implied_decimals` digits of the
// mantissa are the fraction. Also Inf, Infinity (with a sign) and NaN, in any
// case. The result is the 64-bit value nearest to the decimal value.
bool parse_real(std::string_view s, int implied_decimals, double& out);

// 0x80 in each byte of `bytes` that is a decimal digit, 0 in the others.
std::uint64_t digit_bytes(std::uint64_t bytes);
// Whether the eight characters at p are all decimal digits.
bool eight_digits(const char* p);

// A fixed-column field: blanks anywhere in it carry no meaning, and a field
// of blanks only is 0.
bool parse_field(std::string_view field, int implied_decimals, double& out);

}  // namespace wfmerge
