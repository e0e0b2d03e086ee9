#include "hamiltonian/element_record.h"

#include <cstdint>
#include <cstring>

#include "hamiltonian/internal.h"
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

bool index_in_writer_layout(const char* f) {
  int i = 0;
  while (i < 4 && f[i] == ' ') ++i;
  const bool negative = i < 4 && f[i] == '-';
  if (negative) ++i;
  if (f[i] == '0') return i == 4 && !negative;  // "0" alone: no leading zero, no "-0"
  for (; i < 5; ++i)
    if (!digit(f[i])) return false;
  return true;
}

bool element_in_writer_columns(std::string_view record) {
  while (!record.empty() && record.back() == ' ') record.remove_suffix(1);
  if (record.size() != kRecordWidth) return false;
  for (std::size_t k = 0; k < 5; ++k)
    if (!index_in_writer_layout(record.data() + k * kIndexWidth)) return false;
  return value_in_writer_layout(record.data() + kIndexesWidth) &&
         value_in_writer_layout(record.data() + kIndexesWidth + kValueWidth);
}

void read_writer_columns(std::string_view record, Element& e) {
  const auto field = [&](std::size_t from, std::size_t width) {
    std::string_view f = record.substr(from, width);
    while (f.front() == ' ') f.remove_prefix(1);
    return f;
  };
  std::int32_t* const indexes[5] = {&e.r[0], &e.r[1], &e.r[2], &e.m, &e.n};
  for (std::size_t k = 0; k < 5; ++k)
    (void)parse_integer(field(k * kIndexWidth, kIndexWidth), *indexes[k]);
  (void)parse_real(field(kIndexesWidth, kValueWidth), 0, e.re);
  (void)parse_real(field(kIndexesWidth + kValueWidth, kValueWidth), 0, e.im);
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
