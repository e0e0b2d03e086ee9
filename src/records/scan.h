// Finding the bytes that end a free-format value, at close to memory speed:
// 64 bytes a step while that many are left, a byte a step for the rest, so
// a word of a megabyte costs what reading it costs and a short one little
// more than a test of its characters. Nothing is read outside the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace wfmerge {

namespace scan_detail {

enum Stops : unsigned {
  kBlank = 1,      // a space or a tab
  kSeparator = 2,  // a comma or a slash
  kOpener = 4,     // an apostrophe, a quotation mark or an asterisk
};

template <unsigned S>
inline bool stops_at(char c) {
  bool hit = false;
  if constexpr ((S & kBlank) != 0) hit = hit || c == ' ' || c == '\t';
  if constexpr ((S & kSeparator) != 0) hit = hit || c == ',' || c == '/';
  if constexpr ((S & kOpener) != 0) hit = hit || c == '\'' || c == '"' || c == '*';
  return hit;
}

#if defined(__SSE2__)
// A bit per byte of the 16 at p that is one of the stops.
template <unsigned S>
inline std::uint64_t stops16(const char* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const auto is = [&](char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
  __m128i m = _mm_setzero_si128();
  if constexpr ((S & kBlank) != 0) m = _mm_or_si128(m, _mm_or_si128(is(' '), is('\t')));
  if constexpr ((S & kSeparator) != 0) m = _mm_or_si128(m, _mm_or_si128(is(','), is('/')));
  if constexpr ((S & kOpener) != 0)
    m = _mm_or_si128(m, _mm_or_si128(_mm_or_si128(is('\''), is('"')), is('*')));
  return static_cast<std::uint16_t>(_mm_movemask_epi8(m));
}
#endif

// The first position at or after `from` whose byte is (Want true) or is not
// (Want false) one of the stops S; s.size() when there is none.
template <unsigned S, bool Want>
inline std::size_t find(std::string_view s, std::size_t from) {
  const char* p = s.data();
  std::size_t i = from;
  const std::size_t n = s.size();
#if defined(__SSE2__)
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
#endif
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
