// Fixed-width fields: Iw and Fw.d output, exact and locale-free.
//
// Each function fills exactly `w` characters at `out`, right-justified; a value
// that does not fit gives `w` asterisks. No allocation on the common paths.
#pragma once

#include <cstdint>

namespace wfmerge {

// Iw: decimal digits, "-" for negatives, "+" for others when `plus`.
void format_integer(char* out, int w, std::int64_t value, bool plus);

// Fw.d: the 64-bit value rounded to d fraction digits from its exact binary
// value; "-" for negative values and negative zero (also when the rounded
// value is zero), "+" for others when `plus`; NaN and [+-]Infinity/Inf.
void format_fixed(char* out, int w, int d, double value, bool plus);

}  // namespace wfmerge
