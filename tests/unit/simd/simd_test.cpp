// Every vector kernel against its scalar twin: the same inputs (edges, every
// byte value at every place, random bytes and bytes drawn from the
// characters the kernels look for) through every width this machine has,
// with equal results required.
#include "simd/simd.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace wfmerge;

// Bytes that the kernels classify, more often than chance would give them.
std::string biased_bytes(std::mt19937_64& rng, std::size_t n) {
  static const std::string kLikely = " \t,/'\"*\n.-0123456789Xx";
  std::string s(n, '\0');
  for (char& c : s) {
    const auto r = rng();
    c = (r & 3) == 0 ? static_cast<char>(r >> 8) : kLikely[(r >> 8) % kLikely.size()];
  }
  return s;
}

// The inputs every kernel meets: each byte value at the first and the last
// place of a blank background, then random and biased bytes.
std::vector<std::string> inputs(std::size_t n) {
  std::vector<std::string> all;
  for (int v = 0; v < 256; ++v)
    for (std::size_t at : {std::size_t{0}, n / 2, n - 1}) {
      std::string s(n, ' ');
      s[at] = static_cast<char>(v);
      all.push_back(s);
    }
  std::mt19937_64 rng(20261217);
  for (int k = 0; k < 2000; ++k) {
    std::string s = biased_bytes(rng, n);
    if (k % 2 == 0)
      for (char& c : s) c = static_cast<char>(rng());
    all.push_back(s);
  }
  return all;
}

std::vector<simd::Width> vector_widths() {
  std::vector<simd::Width> w;
  for (simd::Width width : {simd::Width::Bytes16, simd::Width::Bytes32})
    if (simd::available(width)) w.push_back(width);
  return w;
}

TEST(Simd, ScalarIsAlwaysAvailableAndChosenOnlyWhenAsked) {
  EXPECT_TRUE(simd::available(simd::Width::Scalar));
  EXPECT_TRUE(simd::available(simd::chosen()));
  if (vector_widths().empty()) GTEST_SKIP() << "no vector width on this machine";
  const char* forced = std::getenv("WFMERGE_SCALAR");
  const bool scalar = forced != nullptr && std::string(forced) == "1";
  EXPECT_EQ(scalar, simd::chosen() == simd::Width::Scalar);
  EXPECT_EQ(!scalar, simd::vectors());
}

template <unsigned S>
void stops_agree() {
  for (const std::string& s : inputs(16))
    ASSERT_EQ(simd::stops16_scalar<S>(s.data()), simd::stops16<S>(s.data())) << S << ": " << s;
}

TEST(Simd, StopBytesAgreeWithTheScalarTwin) {
  stops_agree<simd::kBlank>();
  stops_agree<simd::kBlank | simd::kSeparator>();
  stops_agree<simd::kSeparator | simd::kOpener>();
  stops_agree<simd::kBlank | simd::kSeparator | simd::kOpener>();
}

TEST(Simd, LineFeedSearchAgreesWithTheScalarTwin) {
  std::mt19937_64 rng(7);
  for (std::size_t n : {0, 1, 15, 16, 17, 31, 32, 33, 63, 64, 65, 200}) {
    for (int k = 0; k < 300; ++k) {
      std::string s = biased_bytes(rng, n);
      for (std::size_t from = 0; from <= n; from += 1 + n / 7) {
        const char* b = s.data();
        ASSERT_EQ(simd::line_feed_scalar(b + from, b + n), simd::line_feed_vector(b + from, b + n))
            << n << " from " << from;
      }
    }
  }
}

simd::Classes classify(simd::Width width, const char* p) {
  switch (width) {
#if defined(WFMERGE_SIMD_AVX2)
    case simd::Width::Bytes32:
      return simd::Avx2Kernel::classify(p);
#endif
#if defined(WFMERGE_SIMD_SSE2)
    case simd::Width::Bytes16:
      return simd::Sse2Kernel::classify(p);
#endif
    default:
      return simd::ScalarKernel::classify(p);
  }
}

TEST(Simd, CentreClassesAgreeWithTheScalarTwinAtEveryWidth) {
  const std::vector<std::string> all = inputs(64);
  // The scalar kernel itself, against the classes by their definition.
  const std::string sample = "X  -0.12345678 10.5\n";
  std::string padded = sample + std::string(64 - sample.size(), 'a');
  const simd::Classes c = simd::ScalarKernel::classify(padded.data());
  EXPECT_EQ(std::uint64_t{1} << 19, c.line_feed);
  EXPECT_EQ(std::uint64_t{1} << 3, c.minus);
  EXPECT_EQ((std::uint64_t{1} << 5) | (std::uint64_t{1} << 17), c.point);
  for (simd::Width width : vector_widths()) {
    SCOPED_TRACE(simd::name(width));
    for (const std::string& s : all)
      ASSERT_TRUE(simd::ScalarKernel::classify(s.data()) == classify(width, s.data())) << s;
  }
}

TEST(Simd, RightAlignedFieldAgreesWithTheScalarTwin) {
  std::mt19937_64 rng(11);
  for (int k = 0; k < 200; ++k) {
    const std::string src = biased_bytes(rng, 16);
    for (int keep = 0; keep <= 16; ++keep) {
      char a[16], b[16];
      simd::put_right_aligned16_scalar(a, src.data(), keep);
      simd::put_right_aligned16_vector(b, src.data(), keep);
      ASSERT_EQ(std::string(a, 16), std::string(b, 16)) << keep;
      EXPECT_EQ(std::string(static_cast<std::size_t>(16 - keep), ' '),
                std::string(a, static_cast<std::size_t>(16 - keep)));
      EXPECT_EQ(src.substr(static_cast<std::size_t>(16 - keep)),
                std::string(a + 16 - keep, static_cast<std::size_t>(keep)));
    }
  }
}

bool fits(simd::Width width, const simd::RecordShape& shape, const char* p) {
  switch (width) {
#if defined(WFMERGE_SIMD_AVX2)
    case simd::Width::Bytes32:
      return simd::Avx2Kernel::fits(shape, p);
#endif
#if defined(WFMERGE_SIMD_SSE2)
    case simd::Width::Bytes16:
      return simd::Sse2Kernel::fits(shape, p);
#endif
    default:
      return simd::ScalarKernel::fits(shape, p);
  }
}

// Random shapes, and bytes made to fit each with a few bytes changed: the
// widths agree with the scalar twin, which agrees with the rules spelt out.
TEST(Simd, RecordShapeAgreesWithTheScalarTwinAtEveryWidth) {
  std::mt19937_64 rng(12);
  const std::string digits = "0123456789";
  std::size_t fitted = 0;
  for (int k = 0; k < 3000; ++k) {
    simd::RecordShape shape{};
    std::string bytes = biased_bytes(rng, 66);  // a byte before the 64, one after
    char* p = bytes.data() + 1;
    for (int i = 0; i < 64; ++i) {
      switch (rng() % 4) {
        case 0:
          shape.exact[i] = 0xFF;
          shape.character[i] = static_cast<unsigned char>(p[i]);
          break;
        case 1:
          shape.digit[i] = 0xFF;
          p[i] = digits[rng() % 10];
          break;
        case 2:
          if (i > 0 && i < 63) {
            shape.lead[i] = 0xFF;
            p[i] = " -123456789"[rng() % 11];
          }
          break;
        default:
          break;
      }
    }
    for (int changes = static_cast<int>(rng() % 3); changes > 0; --changes)
      p[rng() % 64] = biased_bytes(rng, 1)[0];
    const bool want = simd::fits_scalar(shape, p);
    fitted += want;
    for (simd::Width width : vector_widths())
      ASSERT_EQ(want, fits(width, shape, p)) << simd::name(width) << " case " << k;
  }
  EXPECT_GT(fitted, 0u);
  // The lead rules, on a shape of one leading part before a digit.
  simd::RecordShape lead{};
  for (int i = 1; i <= 4; ++i) lead.lead[i] = 0xFF;
  lead.digit[5] = 0xFF;
  const std::vector<std::pair<std::string, bool>> cases = {
      {"     5", true},  {"   -15", true},  {"  1005", true},  {" -9995", true},  {"     0", true},
      {"    05", false}, {"   -05", false}, {"  - 15", false}, {"   1 5", false}, {"  --15", false},
      {"  5-15", false}, {"   +15", false}, {"  1.05", false}, {"    -a", false}};
  for (const auto& [text, ok] : cases) {
    // A byte before the 64 and one after them, which the rules may read.
    const std::string b = " " + text + std::string(65 - text.size(), ' ');
    EXPECT_EQ(ok, simd::fits_scalar(lead, b.data() + 1)) << '"' << text << '"';
    for (simd::Width width : vector_widths())
      EXPECT_EQ(ok, fits(width, lead, b.data() + 1)) << simd::name(width) << " \"" << text << '"';
  }
}

}  // namespace
