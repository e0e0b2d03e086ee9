#include "text/scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using namespace wfmerge;

// The scanners against a byte-at-a-time reading of what they find, on texts
// whose stops fall on every side of the 16- and 64-byte steps.
std::size_t reference(std::string_view s, std::size_t from, std::string_view stops, bool want) {
  for (std::size_t i = from; i < s.size(); ++i)
    if ((stops.find(s[i]) != std::string_view::npos) == want) return i;
  return s.size();
}

TEST(Scan, FindsWhatAByteAtATimeFinds) {
  std::mt19937 random(20261217);
  const std::string alphabet = " \t,/'\"*a1.X";
  for (int round = 0; round < 4000; ++round) {
    const std::size_t length = random() % 200;
    // Mostly one kind of byte, so that runs cross the steps' edges.
    const char filler = round % 2 == 0 ? 'w' : ' ';
    std::string text(length, filler);
    const std::size_t marks = random() % 3;
    for (std::size_t m = 0; m < marks && length > 0; ++m)
      text[random() % length] = alphabet[random() % alphabet.size()];
    // A view into a longer string: nothing past its end may count.
    const std::string padded = text + ", \t/";
    const std::string_view s(padded.data(), text.size());
    for (std::size_t from = 0; from <= length; from += 1 + random() % 7) {
      ASSERT_EQ(reference(s, from, " \t", false), skip_blanks(s, from)) << '"' << text << '"';
      ASSERT_EQ(reference(s, from, " \t,/", true), value_end(s, from)) << '"' << text << '"';
      ASSERT_EQ(reference(s, from, " \t,/'\"*", true), plain_value_end(s, from))
          << '"' << text << '"';
    }
  }
}

}  // namespace
