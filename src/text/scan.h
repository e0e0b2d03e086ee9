// Finding the bytes that end a free-format value, at close to memory speed:
// 64 bytes a step while that many are left, a byte a step for the rest, so
// a word of a megabyte costs what reading it costs and a short one little
// more than a test of its characters. Nothing is read outside the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "simd/simd.h"

namespace wfmerge {

namespace scan_detail {

using simd::kBlank;
using simd::kOpener;
using simd::kSeparator;
using simd::stops16;
using simd::stops_at;

// The first position at or after `from` whose byte is (Want true) or is not
// (Want false) one of the stops S; s.size() when there is none.
template <unsigned S, bool Want>
inline std::size_t find(std::string_view s, std::size_t from) {
  const char* p = s.data();
  std::size_t i = from;
  const std::size_t n = s.size();
  // With vectors: 16 bytes a step, then 64; the scalar way a byte a step.
  if (simd::vectors()) {
    const auto hits = [&](std::uint64_t m, int bytes) {
      const std::uint64_t all = bytes == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bytes) - 1;
      return Want ? m : ~m & all;
    };
    // The usual value is short: one step of 16 finds its end.
    if (i + 16 <= n) {
      const std::uint64_t m = hits(stops16<S>(p + i), 16);
      if (m != 0) return i + static_cast<std::size_t>(__builtin_ctzll(m));
      i += 16;
    }
    for (; i + 64 <= n; i += 64) {
      const std::uint64_t m = hits(stops16<S>(p + i) | stops16<S>(p + i + 16) << 16 |
                                       stops16<S>(p + i + 32) << 32 | stops16<S>(p + i + 48) << 48,
                                   64);
      if (m != 0) return i + static_cast<std::size_t>(__builtin_ctzll(m));
    }
    for (; i + 16 <= n; i += 16) {
      const std::uint64_t m = hits(stops16<S>(p + i), 16);
      if (m != 0) return i + static_cast<std::size_t>(__builtin_ctzll(m));
    }
  }
  for (; i < n; ++i)
    if (stops_at<S>(p[i]) == Want) return i;
  return n;
}

}  // namespace scan_detail

// The first byte at or after `from` that is not a blank (space or tab).
inline std::size_t skip_blanks(std::string_view s, std::size_t from) {
  return scan_detail::find<scan_detail::kBlank, false>(s, from);
}

// Where an undelimited value that begins at `from` ends: at the first blank,
// comma or slash.
inline std::size_t value_end(std::string_view s, std::size_t from) {
  return scan_detail::find<scan_detail::kBlank | scan_detail::kSeparator, true>(s, from);
}

// The first blank, comma or slash at or after `from`, or a character that
// may begin another form of value (an apostrophe, a quotation mark or the
// asterisk of a repeat count).
inline std::size_t plain_value_end(std::string_view s, std::size_t from) {
  return scan_detail::find<scan_detail::kBlank | scan_detail::kSeparator | scan_detail::kOpener,
                           true>(s, from);
}

}  // namespace wfmerge
