#include "hamiltonian/element_record.h"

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
  // Columns 6-12: the point and six digits.
  if (f[5] != '.') return false;
  for (int i = 6; i < 12; ++i)
    if (!digit(f[i])) return false;
  // Columns 1-5: blanks, the sign, the integer digits.
  int i = 0;
  while (i < 5 && f[i] == ' ') ++i;
  if (i < 5 && f[i] == '-') ++i;
  if (i == 5 || (f[i] == '0' && i < 4)) return false;  // no digit, or a leading zero
  for (; i < 5; ++i)
    if (!digit(f[i])) return false;
  return true;
}

bool element_in_writer_layout(std::string_view record, const char* indexes) {
  return record.size() == kRecordWidth && std::memcmp(record.data(), indexes, kIndexesWidth) == 0 &&
         value_in_writer_layout(record.data() + kIndexesWidth) &&
         value_in_writer_layout(record.data() + kIndexesWidth + kValueWidth);
}

}  // namespace wfmerge::hamiltonian
