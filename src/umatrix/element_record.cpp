#include "umatrix/element_record.h"

#include <cstdint>
#include <cstring>

#include "text/decimal.h"
#include "text/fixed_format.h"
#include "umatrix/internal.h"

namespace wfmerge::umatrix {

namespace {

bool digit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

// Reads up to f[14] unchecked, so the caller must have 15 characters there;
// element_in_writer_layout tests the record's size first.
bool field_in_writer_layout(const char* f, bool plus) {
  // Columns 6-15: the point and ten digits.
  if (f[4] != '.' || !eight_digits(f + 5) || !digit(f[13]) || !digit(f[14])) return false;
  // Columns 1-4: blanks, the sign, the integer digits.
  int i = 0;
  while (i < 4 && f[i] == ' ') ++i;
  if (i < 4 && f[i] == '-') {
    ++i;
  } else if (i < 4 && f[i] == '+') {
    if (!plus) return false;
    ++i;
  } else if (plus) {
    return false;
  }
  // Here i is past blanks and sign: "  -0" stops at 3 and passes, " -05" stops at 2 and fails.
  if (i == 4 || (f[i] == '0' && i < 3)) return false;  // no digit, or a leading zero
  for (; i < 4; ++i)
    if (!digit(f[i])) return false;
  return true;
}

bool element_in_writer_layout(std::string_view record, bool plus) {
  return record.size() >= kElementWidth && field_in_writer_layout(record.data(), plus) &&
         field_in_writer_layout(record.data() + kFieldWidth, true);
}

namespace {

// Whether the 15 characters at `f` are a plus-mode field of one integer
// digit: two blanks, the sign, the digit, the point and ten digits; false
// may still be a field in the writer's layout, of more digits.
bool one_digit_plus_field(const char* f) {
  std::uint32_t head;
  std::memcpy(&head, f, sizeof head);
  const std::uint32_t sign = (head >> 16) & 0xFF;
  if ((head & 0xFFFF) != 0x2020 || (sign != '+' && sign != '-') || !digit(f[3]) || f[4] != '.')
    return false;
  // Columns 6-15, as two words of eight that overlap.
  return eight_digits(f + 5) && eight_digits(f + 7);
}

}  // namespace

bool plus_record_in_writer_layout(const char* r) {
  if (r[kElementWidth] != '\n') return false;
  if (one_digit_plus_field(r) && one_digit_plus_field(r + kFieldWidth)) return true;
  return field_in_writer_layout(r, true) && field_in_writer_layout(r + kFieldWidth, true);
}

bool rewrite_element(std::string_view record, bool plus, char* out) {
  double value[2];
  for (int part = 0; part < 2; ++part) {
    const std::size_t column = part * kFieldWidth;
    // substr throws when the column lies past the end, so a 10-character record gives an empty
    // second field.
    const std::string_view field =
        column < record.size() ? record.substr(column, kFieldWidth) : std::string_view();
    if (!parse_field(field, kFieldDecimals, value[part])) return false;
  }
  // Both fields have parsed by now, so a false return leaves out untouched.
  format_fixed(out, kFieldWidth, kFieldDecimals, value[0], plus);
  format_fixed(out + kFieldWidth, kFieldWidth, kFieldDecimals, value[1], true);
  return true;
}

}  // namespace wfmerge::umatrix
