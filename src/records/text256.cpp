/*
 * Stores text at a fixed length padded with blanks, and compares texts without their trailing
 * blanks.
 */
#include "records/text256.h"

#include <algorithm>
#include <cstring>

namespace wfmerge {

void store_padded(char* dest, int length, std::string_view value) {
  const std::size_t n = std::min<std::size_t>(value.size(), static_cast<std::size_t>(length));
  // An empty view may hold a null pointer, which memcpy must not be given.
  if (n > 0) std::memcpy(dest, value.data(), n);
  std::memset(dest + n, ' ', static_cast<std::size_t>(length) - n);
}

void Text256::assign(std::string_view s) {
  store_padded(chars_.data(), kLength, s);
}

static std::string_view trim_right(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return s.substr(0, n);
}

std::string_view Text256::trimmed() const {
  return trim_right(std::string_view(chars_.data(), chars_.size()));
}

// Only spaces at the end are ignored: "ab" equals "ab  " but not " ab".
bool blank_padded_equal(std::string_view a, std::string_view b) {
  return trim_right(a) == trim_right(b);
}

}  // namespace wfmerge
