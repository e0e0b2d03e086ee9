// Hamiltonian element records copied as they stand must be exactly the
// records that reading and writing them again gives.
#include "hamiltonian/element_record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "hamiltonian/internal.h"
#include "text/decimal.h"
#include "text/fixed_format.h"

namespace {

using wfmerge::format_fixed;
using wfmerge::format_integer;
using wfmerge::parse_real;
using wfmerge::hamiltonian::Element;
using wfmerge::hamiltonian::element_in_writer_columns;
using wfmerge::hamiltonian::element_in_writer_layout;
using wfmerge::hamiltonian::index_in_writer_layout;
using wfmerge::hamiltonian::read_writer_columns;
using wfmerge::hamiltonian::value_in_writer_layout;

std::string f12(double x) {
  std::string s(12, '?');
  format_fixed(s.data(), 12, 6, x, false);
  return s;
}

TEST(HrRecord, ValueLayoutTable) {
  const struct {
    const char* field;
    bool in_layout;
  } cases[] = {
      {"    0.500000", true},  {"   -0.500000", true},  {"   -0.000000", true},
      {"99999.999999", true},  {"-9999.999999", true},  {"   12.250000", true},
      {"   +0.500000", false}, {"   00.500000", false}, {"     .500000", false},  // sign, zeros
      {"   0.5000000", false}, {"    0.50000 ", false}, {"  0.5000e+00", false},  // point
      {"  - 0.500000", false}, {"            ", false}, {"************", false},
      {"      500000", false}, {"  1 .500000", false},  {"    0.50:000", false},
      {"     NaN    ", false}, {"    Infinity", false}, {"-99999.99999", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.in_layout, value_in_writer_layout(c.field)) << '"' << c.field << '"';
}

// Random fields in the writer's layout and near it: wherever the check says
// a field may be copied, it is what F12.6 writes of the value it reads as.
TEST(HrRecord, CopyingEqualsRewriting) {
  std::mt19937_64 rng(20270104);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_int_distribution<int> scale(-8, 5);
  const std::string noise = " +-.0123456789eE*x";
  int copied = 0;
  for (int i = 0; i < 300000; ++i) {
    const double x = (rng() % 16 == 0) ? -0.0 : unit(rng) * std::pow(10.0, scale(rng));
    std::string f = f12(x);
    if (rng() % 2 == 0) {  // nearly valid: a character or two changed
      for (int m = 1 + static_cast<int>(rng() % 2); m > 0; --m)
        f[rng() % f.size()] = noise[rng() % noise.size()];
    }
    if (!value_in_writer_layout(f.data())) continue;
    ++copied;
    double v = 0;
    const std::size_t begin = f.find_first_not_of(' ');
    ASSERT_TRUE(parse_real(std::string_view(f).substr(begin), 0, v)) << f;
    EXPECT_EQ(f12(v), f) << "copied \"" << f << "\", which reads as " << v;
  }
  EXPECT_GT(copied, 100000);  // the check lets the writer's own fields through
}

TEST(HrRecord, RecordNeedsItsIndexesAndWidth) {
  std::string indexes(25, ' ');
  for (int k = 0; k < 5; ++k) format_integer(indexes.data() + 5 * k, 5, k == 0 ? -1 : k, false);
  const std::string good = indexes + f12(0.5) + f12(-0.25);
  EXPECT_TRUE(element_in_writer_layout(good, indexes.data()));
  EXPECT_FALSE(element_in_writer_layout(good + " ", indexes.data()));  // a blank after it
  EXPECT_FALSE(element_in_writer_layout(good.substr(0, 48), indexes.data()));
  std::string other = indexes;
  other[19] = '9';  // another m
  EXPECT_FALSE(element_in_writer_layout(good, other.data()));
  std::string bad_value = good;
  bad_value[30] = ' ';  // a blank inside the real part
  EXPECT_FALSE(element_in_writer_layout(bad_value, indexes.data()));
  // Fields that fill their columns run into the field before: a
  // free-format read takes the two as one value.
  EXPECT_FALSE(element_in_writer_layout(indexes + f12(0.5) + f12(77770.0), indexes.data()));
  EXPECT_FALSE(element_in_writer_layout(indexes + f12(-1000.5) + f12(0.5), indexes.data()));
  std::string wide = indexes;
  format_integer(wide.data() + 15, 5, 10000, false);  // m = 10000
  EXPECT_FALSE(element_in_writer_layout(wide + f12(0.5) + f12(0.5), wide.data()));
}

TEST(HrRecord, IndexLayoutTable) {
  const struct {
    const char* field;
    bool in_layout;
  } cases[] = {
      {"    0", true},  {"    7", true},  {"   -1", true},  {"99999", true},  {"-9999", true},
      {"10000", true},  {"   -0", false}, {"   07", false}, {"    +", false}, {"     ", false},
      {"   +1", false}, {"  1 2", false}, {"1    ", false}, {"-    ", false}, {"*****", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.in_layout, index_in_writer_layout(c.field)) << '"' << c.field << '"';
}

// Records as the writer makes them, whatever their values: fields that
// fill their columns run into the field before, and the columns still give
// every value back; a record changed in a character or its width is not
// taken for one.
TEST(HrRecord, WriterColumnsGiveTheWrittenValues) {
  std::mt19937_64 rng(20270105);
  std::uniform_int_distribution<std::int32_t> index(-9999, 99999);
  std::uniform_real_distribution<double> value(-9999.9, 99999.9);
  for (int i = 0; i < 20000; ++i) {
    std::int32_t v[5];
    std::string rec(25, ' ');
    for (int k = 0; k < 5; ++k) {
      v[k] = rng() % 3 == 0 ? index(rng) : static_cast<std::int32_t>(rng() % 20) - 5;
      format_integer(rec.data() + 5 * k, 5, v[k], false);
    }
    const double re = rng() % 2 == 0 ? value(rng) : value(rng) / 1e4;
    const double im = value(rng);
    rec += f12(re) + f12(im);
    ASSERT_TRUE(element_in_writer_columns(rec)) << rec;
    ASSERT_TRUE(element_in_writer_columns(rec + "   ")) << "trailing blanks: " << rec;
    Element e;
    read_writer_columns(rec, e);
    const std::int32_t got[5] = {e.r[0], e.r[1], e.r[2], e.m, e.n};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(v[k], got[k]) << rec;
    EXPECT_EQ(f12(re), f12(e.re)) << rec;
    EXPECT_EQ(f12(im), f12(e.im)) << rec;
    std::string changed = rec;
    changed[rng() % changed.size()] = "x. +"[rng() % 4];
    if (changed != rec && element_in_writer_columns(changed)) {
      // Only a blank or a point for a digit's or a sign's place can still
      // be the writer's text of some other value.
      Element c;
      read_writer_columns(changed, c);
      const std::int32_t again[5] = {c.r[0], c.r[1], c.r[2], c.m, c.n};
      std::string rewritten(25, ' ');
      for (int k = 0; k < 5; ++k) format_integer(rewritten.data() + 5 * k, 5, again[k], false);
      EXPECT_EQ(changed, rewritten + f12(c.re) + f12(c.im));
    }
    EXPECT_FALSE(element_in_writer_columns(rec.substr(0, 48)));
    EXPECT_FALSE(element_in_writer_columns(" " + rec));
  }
}

}  // namespace
