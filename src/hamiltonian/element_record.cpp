#include "hamiltonian/element_record.h"

#include <cstdint>
#include <cstring>

#include "hamiltonian/layout.h"
#include "text/decimal.h"

namespace wfmerge::hamiltonian {

namespace {

bool digit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

bool value_in_writer_layout(const char* f) {
  // Columns 5-12, eight bytes at once: a digit, the point, six digits.
  std::uint64_t tail;
  std::memcpy(&tail, f + 4, sizeof tail);
  // Each byte minus its expected character ('0', or '.' in column 6) must
  // be 0 for the point and 0 to 9 for a digit (read little-end first).
  const std::uint64_t d = tail - 0x3030303030302E30ull;
  const bool digits = ((d | (d + 0x7676767676767676ull)) & 0x8080808080808080ull) == 0 &&
                      ((tail >> 8) & 0xFF) == '.';
  if (!digits) return false;
  // Columns 1-4: blanks, the sign, the integer digits; most often none but
  // blanks and a sign.
  if (std::memcmp(f, "    ", 4) == 0 || std::memcmp(f, "   -", 4) == 0) return true;
  int i = 0;
  while (i < 4 && f[i] == ' ') ++i;
  if (i < 4 && f[i] == '-') ++i;
  if (i == 4) return true;
  if (f[i] == '0') return false;  // a leading zero
  for (; i < 4; ++i)
    if (!digit(f[i])) return false;
  return true;
}

bool element_in_writer_layout(std::string_view record, const char* indexes) {
  if (record.size() != kRecordWidth) return false;
  for (const std::size_t start : {kIndexWidth, 2 * kIndexWidth, 3 * kIndexWidth, 4 * kIndexWidth,
                                  kIndexesWidth, kIndexesWidth + kValueWidth})
    if (record[start] != ' ') return false;
  return std::memcmp(record.data(), indexes, kIndexesWidth) == 0 &&
         value_in_writer_layout(record.data() + kIndexesWidth) &&
         value_in_writer_layout(record.data() + kIndexesWidth + kValueWidth);
}

}  // namespace wfmerge::hamiltonian
