// Text256: a fixed-length text of 256 characters, as file names and the mode
// word are held. Assigning cuts a longer text and pads a shorter one with
// blanks; trailing blanks carry no meaning.
#pragma once

#include <array>
#include <cstring>
#include <string_view>

namespace wfmerge {

class Text256 {
 public:
  static constexpr int kLength = 256;

  Text256() { chars_.fill(' '); }
  explicit Text256(std::string_view s) : Text256() { assign(s); }

  // Pads only as far as the text before reached: assigning the short words
  // of a file's records one after the other costs their own length.
  void assign(std::string_view s) {
    if (s.size() == 1 && used_ <= 1) {  // a symbol such as X after another
      chars_[0] = s[0];
      used_ = 1;
      return;
    }
    const int n = s.size() < kLength ? static_cast<int>(s.size()) : kLength;
    if (n > 0) std::memcpy(chars_.data(), s.data(), static_cast<std::size_t>(n));
    if (used_ > n) std::memset(chars_.data() + n, ' ', static_cast<std::size_t>(used_ - n));
    used_ = n;
  }
  // The text without its trailing blanks.
  std::string_view trimmed() const;
  // Whether the text equals `word` padded with blanks (as blank_padded_equal
  // compares them), without trimming it first.
  bool holds(std::string_view word) const;
  // For a writer that fills all 256 characters.
  char* data() {
    used_ = kLength;
    return chars_.data();
  }
  const char* data() const { return chars_.data(); }

 private:
  std::array<char, kLength> chars_;
  int used_ = 0;  // the characters from here on are blanks
};

// `s` without its trailing blanks.
std::string_view trim_blanks(std::string_view s);

// True when `a` and `b` are equal after the shorter has been padded on the
// right with blanks: case and leading blanks count, trailing blanks do not.
bool blank_padded_equal(std::string_view a, std::string_view b);

// Stores `value` into a text of `length` characters, cut or blank-padded.
void store_padded(char* dest, int length, std::string_view value);

}  // namespace wfmerge
