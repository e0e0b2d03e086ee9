// Vector kernels, the one place of the program that speaks to the
// processor's vector instructions. Each kernel has a scalar twin that is
// always compiled and gives the same result; which one a run uses is chosen
// once, at its start: the widest the processor has (32-byte vectors where
// it has AVX2, 16-byte ones on every x86-64, scalar elsewhere), unless the
// run asks for the scalar ones (choose()).
//
// The kernels classify bytes a vector at a time into a bit per byte: the
// stops of a free-format value, the line feeds that end records, the
// classes of character a record of fixed-point fields is made of. Nothing is read outside
// the bytes a kernel is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#define WFMERGE_SIMD_SSE2 1
#endif
#if defined(__SSE2__) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define WFMERGE_SIMD_AVX2 1
#endif

namespace wfmerge::simd {

// How many bytes a kernel takes a step.
enum class Width : std::uint8_t { Scalar, Bytes16, Bytes32 };

// Whether this build and this processor can run `width` (Scalar always).
bool available(Width width);
// The widest width available.
Width widest();
// The width the run uses: widest() until choose() says otherwise, which a
// run does once, at its start, before any kernel runs.
Width chosen();
void choose(Width width);
// "scalar", "16 bytes", "32 bytes".
const char* name(Width width);

namespace detail {
inline Width g_width = widest();
}  // namespace detail

// Whether the run uses vector kernels at all.
inline bool vectors() {
  return detail::g_width != Width::Scalar;
}

// ------------------------------------------------------------ stop bytes

// Sets of bytes that end a free-format value, to be or-ed together.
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

// A bit per byte of the 16 at p that is one of the stops S: the scalar twin.
template <unsigned S>
inline std::uint64_t stops16_scalar(const char* p) {
  std::uint64_t m = 0;
  for (int i = 0; i < 16; ++i) m |= static_cast<std::uint64_t>(stops_at<S>(p[i])) << i;
  return m;
}

#if defined(WFMERGE_SIMD_SSE2)
// The same, 16 bytes a step.
template <unsigned S>
inline std::uint64_t stops16_vector(const char* p) {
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

// The kernel a caller that has chosen vectors uses; the scalar twin where
// the build has none.
template <unsigned S>
inline std::uint64_t stops16(const char* p) {
#if defined(WFMERGE_SIMD_SSE2)
  return stops16_vector<S>(p);
#else
  return stops16_scalar<S>(p);
#endif
}

// ------------------------------------------------------------ line feeds

// The first line feed in [p, end), or null: the scalar twin.
inline const char* line_feed_scalar(const char* p, const char* end) {
  return static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
}

// The same, 16 bytes a step: records are short, and the first few steps
// find the end of one without the set-up of a general search.
inline const char* line_feed_vector(const char* p, const char* end) {
#if defined(WFMERGE_SIMD_SSE2)
  const __m128i lf = _mm_set1_epi8('\n');
  for (; end - p >= 16; p += 16) {
    const int hits =
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), lf));
    if (hits != 0) return p + __builtin_ctz(static_cast<unsigned>(hits));
  }
#endif
  return line_feed_scalar(p, end);
}

inline const char* line_feed(const char* p, const char* end) {
  return vectors() ? line_feed_vector(p, end) : line_feed_scalar(p, end);
}

// ------------------------------------------------------------ record shapes

// What every byte of 64 must be in records that share one layout: one
// character (`exact`, the character in `character`), a digit (`digit`), or a
// byte of a number's leading part (`lead`: a blank, a minus or a digit; a
// digit or a minus never followed by a blank or a minus; a zero only after
// a digit). A byte under none of these may be anything. Each rule's array
// holds 0xFF at the bytes it applies to. A lead byte is never the first or
// the last of the 64: its neighbours are read.
struct RecordShape {
  alignas(32) unsigned char character[64];
  alignas(32) unsigned char exact[64];
  alignas(32) unsigned char digit[64];
  alignas(32) unsigned char lead[64];
};

// Whether the 64 bytes at p have the shape: the scalar twin.
inline bool fits_scalar(const RecordShape& s, const char* p) {
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  for (int i = 0; i < 64; ++i) {
    const char c = p[i];
    if (s.exact[i] != 0 && c != static_cast<char>(s.character[i])) return false;
    if (s.digit[i] != 0 && !is_digit(c)) return false;
    if (s.lead[i] != 0) {
      const char next = p[i + 1];
      if (c != ' ' && c != '-' && !is_digit(c)) return false;
      if ((is_digit(c) || c == '-') && (next == ' ' || next == '-')) return false;
      if (c == '0' && !is_digit(p[i - 1])) return false;
    }
  }
  return true;
}

// --------------------------------------- records of fixed-point fields

// A bit per byte of 64 for each class of character that a record of a
// symbol and fixed-point fields in the writer's layout is made of.
struct Classes {
  std::uint64_t line_feed, blank, point, minus, zero;
  std::uint64_t usual;  // a blank, a digit, a point or a minus
  bool operator==(const Classes&) const = default;
};

// The classes of the 64 bytes at p, and the field copy below, a kernel of
// each width: Kernel::classify(p), Kernel::put16(out, p, keep). Callers are
// templates on the kernel, so that the kernel is inlined into them (a
// caller of Avx2Kernel is compiled for AVX2).
struct ScalarKernel {
  static Classes classify(const char* p) {
    Classes c{0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 64; ++i) {
      const char ch = p[i];
      const std::uint64_t bit = std::uint64_t{1} << i;
      const bool digit = ch >= '0' && ch <= '9';
      if (ch == '\n') c.line_feed |= bit;
      if (ch == ' ') c.blank |= bit;
      if (ch == '.') c.point |= bit;
      if (ch == '-') c.minus |= bit;
      if (ch == '0') c.zero |= bit;
      if (ch == ' ' || ch == '.' || ch == '-' || digit) c.usual |= bit;
    }
    return c;
  }
  static void put16(char* out, const char* p, int keep);
  static bool fits(const RecordShape& s, const char* p) { return fits_scalar(s, p); }
};

// The 16 bytes that end at p + 15, the first 16 - `keep` of them made
// blanks, written to `out`: a value of `keep` characters right-aligned in
// its field. keep is 0 to 16.
inline void put_right_aligned16_scalar(char* out, const char* p, int keep) {
  std::memset(out, ' ', static_cast<std::size_t>(16 - keep));
  std::memcpy(out + 16 - keep, p + 16 - keep, static_cast<std::size_t>(keep));
}

#if defined(WFMERGE_SIMD_SSE2)
namespace detail {
// 16 - n bytes of ones, from kPad + n.
alignas(16) inline constexpr unsigned char kPad[32] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
}  // namespace detail
#endif

inline void put_right_aligned16_vector(char* out, const char* p, int keep) {
#if defined(WFMERGE_SIMD_SSE2)
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i pad = _mm_loadu_si128(reinterpret_cast<const __m128i*>(detail::kPad + (keep & 31)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   _mm_or_si128(_mm_andnot_si128(pad, v), _mm_and_si128(pad, _mm_set1_epi8(' '))));
#else
  put_right_aligned16_scalar(out, p, keep);
#endif
}

inline void ScalarKernel::put16(char* out, const char* p, int keep) {
  put_right_aligned16_scalar(out, p, keep);
}

#if defined(WFMERGE_SIMD_SSE2)
struct Sse2Kernel {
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
  static void put16(char* out, const char* p, int keep) {
    put_right_aligned16_vector(out, p, keep);
  }
  // The bytes of the 16 at p + Shift that break their rule of the shape.
  template <int Shift>
  static __m128i breaks16(const RecordShape& s, const char* p) {
    const auto load = [](const void* at) {
      return _mm_loadu_si128(static_cast<const __m128i*>(at));
    };
    const auto digit = [](__m128i x) {
      const __m128i t = _mm_sub_epi8(x, _mm_set1_epi8('0'));
      return _mm_cmpeq_epi8(_mm_min_epu8(t, _mm_set1_epi8(9)), t);
    };
    const __m128i v = load(p + Shift), next = load(p + Shift + 1), before = load(p + Shift - 1);
    const __m128i is_digit = digit(v), minus = _mm_cmpeq_epi8(v, _mm_set1_epi8('-'));
    const __m128i usual =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), minus), is_digit);
    const __m128i stop = _mm_or_si128(_mm_cmpeq_epi8(next, _mm_set1_epi8(' ')),
                                      _mm_cmpeq_epi8(next, _mm_set1_epi8('-')));
    const __m128i lead_breaks =
        _mm_or_si128(_mm_or_si128(_mm_andnot_si128(usual, _mm_set1_epi8(-1)),
                                  _mm_and_si128(_mm_or_si128(is_digit, minus), stop)),
                     _mm_andnot_si128(digit(before), _mm_cmpeq_epi8(v, _mm_set1_epi8('0'))));
    return _mm_or_si128(_mm_or_si128(_mm_andnot_si128(_mm_cmpeq_epi8(v, load(s.character + Shift)),
                                                      load(s.exact + Shift)),
                                     _mm_andnot_si128(is_digit, load(s.digit + Shift))),
                        _mm_and_si128(lead_breaks, load(s.lead + Shift)));
  }
  static bool fits(const RecordShape& s, const char* p) {
    const __m128i b = _mm_or_si128(_mm_or_si128(breaks16<0>(s, p), breaks16<16>(s, p)),
                                   _mm_or_si128(breaks16<32>(s, p), breaks16<48>(s, p)));
    return _mm_movemask_epi8(b) == 0;
  }
};
#endif

#if defined(WFMERGE_SIMD_AVX2)
struct Avx2Kernel {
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
  static void put16(char* out, const char* p, int keep) {
    put_right_aligned16_vector(out, p, keep);
  }
  [[gnu::target("avx2")]] static __m256i load32(const void* at) {
    return _mm256_loadu_si256(static_cast<const __m256i*>(at));
  }
  [[gnu::target("avx2")]] static __m256i is32(__m256i x, char c) {
    return _mm256_cmpeq_epi8(x, _mm256_set1_epi8(c));
  }
  [[gnu::target("avx2")]] static __m256i digit32(__m256i x) {
    const __m256i t = _mm256_sub_epi8(x, _mm256_set1_epi8('0'));
    return _mm256_cmpeq_epi8(_mm256_min_epu8(t, _mm256_set1_epi8(9)), t);
  }
  // Adds to `breaks` the bytes of the 32 at p + shift that break their
  // rule of the shape.
  [[gnu::target("avx2")]] static void breaks32(const RecordShape& s, const char* p, int shift,
                                               __m256i& breaks) {
    const __m256i v = load32(p + shift), next = load32(p + shift + 1),
                  before = load32(p + shift - 1);
    const __m256i is_digit = digit32(v), minus = is32(v, '-');
    const __m256i usual = _mm256_or_si256(_mm256_or_si256(is32(v, ' '), minus), is_digit);
    const __m256i stop = _mm256_or_si256(is32(next, ' '), is32(next, '-'));
    const __m256i lead_breaks =
        _mm256_or_si256(_mm256_or_si256(_mm256_andnot_si256(usual, _mm256_set1_epi8(-1)),
                                        _mm256_and_si256(_mm256_or_si256(is_digit, minus), stop)),
                        _mm256_andnot_si256(digit32(before), is32(v, '0')));
    const __m256i rule_breaks = _mm256_or_si256(
        _mm256_or_si256(_mm256_andnot_si256(_mm256_cmpeq_epi8(v, load32(s.character + shift)),
                                            load32(s.exact + shift)),
                        _mm256_andnot_si256(is_digit, load32(s.digit + shift))),
        _mm256_and_si256(lead_breaks, load32(s.lead + shift)));
    breaks = _mm256_or_si256(breaks, rule_breaks);
  }
  [[gnu::target("avx2")]] static bool fits(const RecordShape& s, const char* p) {
    __m256i b = _mm256_setzero_si256();
    breaks32(s, p, 0, b);
    breaks32(s, p, 32, b);
    return _mm256_testz_si256(b, b) != 0;
  }
};
#endif

// ------------------------------------------------------------ choosing a kernel

// The one way a caller runs a kernel of a given width: `Body::run<Kernel>`
// (a template over ScalarKernel, Sse2Kernel and Avx2Kernel) instantiated for
// `width`, the instance for AVX2 compiled for AVX2 so that the kernel is
// inlined into it. A width that this build or processor lacks runs the
// scalar kernel; callers check available() first where that matters.
#if defined(WFMERGE_SIMD_AVX2)
template <class Body, class... Args>
[[gnu::target("avx2")]] auto run_avx2(Args... args) {
  return Body::template run<Avx2Kernel>(args...);
}
#endif

template <class Body, class... Args>
auto dispatch(Width width, Args... args) {
  switch (width) {
#if defined(WFMERGE_SIMD_AVX2)
    case Width::Bytes32:
      return run_avx2<Body>(args...);
#endif
#if defined(WFMERGE_SIMD_SSE2)
    case Width::Bytes16:
      return Body::template run<Sse2Kernel>(args...);
#endif
    default:
      return Body::template run<ScalarKernel>(args...);
  }
}

}  // namespace wfmerge::simd
