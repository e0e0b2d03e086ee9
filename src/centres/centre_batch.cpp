// Centre records in the writer's layout, made into the merged file's
// records many at a time. Each record's characters are classified a vector
// at a time, a bit per character and class, and the record is judged and
// laid out from those bits without a branch on its characters: 64 bytes in
// two steps where the processor has 32-byte vectors, in four otherwise.
#include <algorithm>
#include <cstdint>

#include "centres/record_template.h"
#include "centres/site_record.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#if defined(__SSE2__) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define WFMERGE_WIDE_VECTORS 1
#endif

namespace wfmerge::centres {

namespace {

#if defined(__SSE2__)
// A bit per byte of a record's first 64 for each class of character that
// a centre record in the writer's layout is made of.
struct Classes {
  std::uint64_t line_feed, blank, point, minus, zero;
  std::uint64_t usual;  // a blank, a digit, a point or a minus
};

struct Bytes16 {
  static std::uint64_t bits(__m128i m) { return static_cast<std::uint16_t>(_mm_movemask_epi8(m)); }
  template <int Shift>
  static void classify16(const char* p, Classes& c) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + Shift));
    const auto is = [&](char ch) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(ch)); };
    const __m128i blank = is(' '), point = is('.'), minus = is('-');
    const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('0' - 1)),
                                        _mm_cmplt_epi8(v, _mm_set1_epi8('9' + 1)));
    c.line_feed |= bits(is('\n')) << Shift;
    c.blank |= bits(blank) << Shift;
    c.point |= bits(point) << Shift;
    c.minus |= bits(minus) << Shift;
    c.zero |= bits(is('0')) << Shift;
    c.usual |= bits(_mm_or_si128(_mm_or_si128(blank, point), _mm_or_si128(minus, digit))) << Shift;
  }
  static Classes classify(const char* p) {
    Classes c{0, 0, 0, 0, 0, 0};
    classify16<0>(p, c);
    classify16<16>(p, c);
    classify16<32>(p, c);
    classify16<48>(p, c);
    return c;
  }
};

#if defined(WFMERGE_WIDE_VECTORS)
struct Bytes32 {
  [[gnu::target("avx2")]] static std::uint64_t bits(__m256i m) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(m));
  }
  [[gnu::target("avx2")]] static void classify32(const char* p, int shift, Classes& c) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + shift));
    const __m256i blank = _mm256_cmpeq_epi8(v, _mm256_set1_epi8(' '));
    const __m256i point = _mm256_cmpeq_epi8(v, _mm256_set1_epi8('.'));
    const __m256i minus = _mm256_cmpeq_epi8(v, _mm256_set1_epi8('-'));
    const __m256i digit = _mm256_and_si256(_mm256_cmpgt_epi8(v, _mm256_set1_epi8('0' - 1)),
                                           _mm256_cmpgt_epi8(_mm256_set1_epi8('9' + 1), v));
    c.line_feed |= bits(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n'))) << shift;
    c.blank |= bits(blank) << shift;
    c.point |= bits(point) << shift;
    c.minus |= bits(minus) << shift;
    c.zero |= bits(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('0'))) << shift;
    c.usual |= bits(_mm256_or_si256(_mm256_or_si256(blank, point), _mm256_or_si256(minus, digit)))
               << shift;
  }
  [[gnu::target("avx2")]] static Classes classify(const char* p) {
    Classes c{0, 0, 0, 0, 0, 0};
    classify32(p, 0, c);
    classify32(p, 32, c);
    return c;
  }
};
#endif

// 16 - n bytes of ones, from kPad + n.
alignas(16) constexpr unsigned char kPad[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The lowest bit's position, and the bit cleared; 63 when there is none.
inline int take_lowest(std::uint64_t& m) {
  const int at = __builtin_ctzll(m | std::uint64_t{1} << 63);
  m &= m - 1;
  return at;
}

// The work of copy_centre_records, with records classified by V.
template <class V>
[[gnu::always_inline]] inline CentreRun copy_with(const Template& t, std::string_view in, char* out,
                                                  std::size_t room, std::size_t most) {
  CentreRun run;
  const std::size_t length = t.bytes.size() + 1;
  const auto line = [&](int k) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(t.line.data() + 16 * k));
  };
  const __m128i line0 = line(0), line1 = line(1), line2 = line(2), line3 = line(3);
  // Where each field's 16 bytes go.
  const std::size_t put[3] = {static_cast<std::size_t>(t.fields[0].column + kWidth - 16),
                              static_cast<std::size_t>(t.fields[1].column + kWidth - 16),
                              static_cast<std::size_t>(t.fields[2].column + kWidth - 16)};
  const __m128i blanks = _mm_set1_epi8(' ');
  const char* p = in.data();
  const char* const p_end = p + in.size() - 64;  // the last place 64 bytes can be read from
  char* o = out;
  const std::size_t records = std::min(most, (room - 64) / length + 1);
  std::size_t r = 0;
  for (; r < records && p <= p_end; ++r) {
    const Classes c = V::classify(p);
    if (c.line_feed == 0) break;
    const int n = __builtin_ctzll(c.line_feed);  // the record's length
    const std::uint64_t record = (std::uint64_t{1} << n) - 1;
    // The values: what is not blank, but for the X that begins the record.
    const std::uint64_t values = record & ~c.blank & ~std::uint64_t{1};
    const std::uint64_t starts = values & ~(values << 1);
    const std::uint64_t ends = values & ~(values >> 1);
    // Each value: an optional minus, integer digits without a needless
    // leading zero, a point and eight digits, at most 14 characters. The
    // point is the only one of the record eight places before each value's
    // end; a bit of `bad` is set where a rule is broken.
    const std::uint64_t lead_digit = (starts & ~c.minus) | (starts & c.minus) << 1;
    std::uint64_t bad = (record & ~(c.usual | 1)) | (c.minus & record & ~starts) |
                        ((c.point & record) ^ ends >> 8) | (lead_digit & c.point) |
                        (lead_digit & c.zero & ~(c.point >> 1)) |
                        static_cast<unsigned char>(p[0] ^ 'X') | (~c.blank & 2);
    // The record is laid out as it is judged: bytes past the records
    // taken may be written.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), line0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), line1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 32), line2);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 48), line3);
    std::uint64_t s = starts, e = ends;
    for (int k = 0; k < 3; ++k) {
      const int first = take_lowest(s);
      const int last = take_lowest(e);
      // 9 to 13 characters after the first, 10 to 13 after a minus.
      const int sign = static_cast<int>(c.minus >> first & 1);
      bad |= static_cast<unsigned>(last - first - 9 - sign) > static_cast<unsigned>(4 - sign);
      // The 16 bytes that end with the value (15 readable bytes lie before
      // the record), blanks before it, into its field.
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + last - 15));
      const __m128i pad =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(kPad + ((last - first + 1) & 15)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + put[k]),
                       _mm_or_si128(_mm_andnot_si128(pad, v), _mm_and_si128(pad, blanks)));
    }
    bad |= s;  // a fourth value
    if (bad != 0) break;
    p += n + 1;
    o += length;
  }
  run.records = r;
  run.in_bytes = static_cast<std::size_t>(p - in.data());
  run.out_bytes = static_cast<std::size_t>(o - out);
  return run;
}

using Copy = CentreRun (*)(const Template&, std::string_view, char*, std::size_t, std::size_t);

CentreRun copy16(const Template& t, std::string_view in, char* out, std::size_t room,
                 std::size_t most) {
  return copy_with<Bytes16>(t, in, out, room, most);
}

#if defined(WFMERGE_WIDE_VECTORS)
[[gnu::target("avx2")]] CentreRun copy32(const Template& t, std::string_view in, char* out,
                                         std::size_t room, std::size_t most) {
  return copy_with<Bytes32>(t, in, out, room, most);
}
#endif

Copy copy_for(VectorWidth width) {
  switch (width) {
#if defined(WFMERGE_WIDE_VECTORS)
    case VectorWidth::Bytes32:
      return copy32;
#endif
    default:
      return copy16;
  }
}
#endif

}  // namespace

bool vector_width_available(VectorWidth width) {
  switch (width) {
    case VectorWidth::Best:
      return true;
#if defined(__SSE2__)
    case VectorWidth::Bytes16:
      return true;
#endif
#if defined(WFMERGE_WIDE_VECTORS)
    case VectorWidth::Bytes32:
      return __builtin_cpu_supports("avx2");
#endif
    default:
      return false;
  }
}

CentreRun copy_centre_records(const EditPattern& pattern, std::string_view in, std::size_t lead,
                              char* out, std::size_t room, std::size_t most, VectorWidth width) {
#if defined(__SSE2__)
  const Template& t = template_of(pattern);
  // The first value of a record is fetched by the 16 bytes that end with
  // it: 15 bytes before the first record must be there to be read. A record
  // taken is longer than that, so later records have them.
  if (!t.batchable || in.size() < 64 || room < 64 || most == 0 || lead < 15) return {};
  if (width == VectorWidth::Best) {
    // 64-byte vectors, where there are any, were no faster than 32-byte
    // ones in measurements: the bits then pass through mask registers.
    static const VectorWidth best =
        vector_width_available(VectorWidth::Bytes32) ? VectorWidth::Bytes32 : VectorWidth::Bytes16;
    width = best;
  }
  if (!vector_width_available(width)) return {};
  return copy_for(width)(t, in, out, room, most);
#else
  (void)pattern, (void)in, (void)lead, (void)out, (void)room, (void)most, (void)width;
  return {};
#endif
}

}  // namespace wfmerge::centres
