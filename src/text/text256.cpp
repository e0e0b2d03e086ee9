/*
 * Handles text whose trailing blanks carry no meaning. trim_blanks does the shared work for
 * trimmed and blank_padded_equal, while holds trims only the word and compares the stored
 * characters in place.
 */
#include "text/text256.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace wfmerge {

void store_padded(char* dest, int length, std::string_view value) {
  const std::size_t n = std::min<std::size_t>(value.size(), static_cast<std::size_t>(length));
  // An empty view may carry a null pointer, which memcpy must not be given.
  if (n > 0) std::memcpy(dest, value.data(), n);
  std::memset(dest + n, ' ', static_cast<std::size_t>(length) - n);
}

std::string_view trim_blanks(std::string_view s) {
  std::size_t n = s.size();
  // Eight blanks at a time: a short word in a long text is the usual case.
  constexpr std::uint64_t kBlanks = 0x2020202020202020ULL;
  // With "X" in 256 characters, 31 steps bring n to 8; the byte loop then drops the last seven
  // blanks.
  while (n >= 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + n - 8, sizeof w);
    if (w != kBlanks) break;
    n -= 8;
  }
  while (n > 0 && s[n - 1] == ' ') --n;
  return s.substr(0, n);
}

std::string_view Text256::trimmed() const {
  return trim_blanks(std::string_view(chars_.data(), chars_.size()));
}

bool Text256::holds(std::string_view word) const {
  static const std::array<char, kLength> kBlanks = [] {
    std::array<char, kLength> b;
    b.fill(' ');
    return b;
  }();
  const std::string_view w = trim_blanks(word);
  // The size test comes first: a longer word would overrun chars_ and wrap the subtraction below.
  return w.size() <= chars_.size() && std::memcmp(chars_.data(), w.data(), w.size()) == 0 &&
         std::memcmp(chars_.data() + w.size(), kBlanks.data(), chars_.size() - w.size()) == 0;
}

bool blank_padded_equal(std::string_view a, std::string_view b) {
  return trim_blanks(a) == trim_blanks(b);
}

}  // namespace wfmerge
