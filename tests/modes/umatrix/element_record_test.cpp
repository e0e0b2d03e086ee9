// Element records copied as they stand must be exactly the records that
// reading and writing them again gives.
#include "umatrix/element_record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "text/fixed_format.h"

namespace {

using wfmerge::format_fixed;
using wfmerge::umatrix::element_in_writer_layout;
using wfmerge::umatrix::field_in_writer_layout;
using wfmerge::umatrix::plus_record_in_writer_layout;
using wfmerge::umatrix::rewrite_element;

std::string field(double x, bool plus) {
  std::string s(15, '?');
  format_fixed(s.data(), 15, 10, x, plus);
  return s;
}

TEST(ElementRecord, FieldLayoutTable) {
  const struct {
    const char* field;
    bool plus;
    bool in_layout;
  } cases[] = {
      {"   0.6000000000", false, true},  {"  +0.6000000000", true, true},
      {"  -0.6000000000", false, true},  {"  -0.6000000000", true, true},
      {"  -0.0000000000", true, true},   {"9999.9999999999", false, true},
      {"+999.9999999999", true, true},   {"-999.9999999999", false, true},
      {"  12.5000000000", false, true},  {"   0.6000000000", true, false},   // sign mode
      {"  +0.6000000000", false, false}, {"  00.6000000000", false, false},  // leading zero
      {"    .6000000000", false, false}, {"   0.600000000 ", false, false},
      {"   0.60000000e0", false, false}, {"  0.60000000000", false, false},  // point elsewhere
      {"  - 0.600000000", false, false}, {" +-0.6000000000", true, false},
      {"               ", false, false}, {"***************", false, false},
      {"     6000000000", false, false}, {"  1 .6000000000", false, false},
      {"   0.6000000:00", false, false}, {"   0.6000000/00", false, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.in_layout, field_in_writer_layout(c.field, c.plus))
        << '"' << c.field << "\" plus=" << c.plus;
}

// Random records in the writer's layout and near it: wherever the check
// says a record may be copied, copying gives what reading and writing gives.
TEST(ElementRecord, CopyingEqualsRewriting) {
  std::mt19937_64 rng(20261216);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_int_distribution<int> scale(-12, 4);
  const std::string noise = " +-.0123456789eEdD*x";
  int copied = 0, valid = 0;
  for (int i = 0; i < 300000; ++i) {
    const bool plus = (rng() & 1) != 0;
    const double re = unit(rng) * std::pow(10.0, scale(rng));
    const double im = (rng() % 8 == 0) ? -0.0 : unit(rng) * std::pow(10.0, scale(rng));
    std::string rec = field(re, plus) + field(im, true);
    const bool written = rec.find('*') == std::string::npos;
    if (rng() % 2 == 0) {  // nearly valid: one to three characters changed, moved or added
      for (int m = 1 + static_cast<int>(rng() % 3); m > 0; --m) {
        const std::size_t at = rng() % rec.size();
        switch (rng() % 4) {
          case 0:
            rec[at] = noise[rng() % noise.size()];
            break;
          case 1:
            rec.insert(at, 1, ' ');
            break;
          case 2:
            rec.erase(at, 1);
            break;
          default:
            rec += noise[rng() % noise.size()];  // beyond the fields: ignored
            break;
        }
      }
    } else if (written) {
      ++valid;
      ASSERT_TRUE(element_in_writer_layout(rec, plus)) << '"' << rec << '"';
    }
    if (!element_in_writer_layout(rec, plus)) continue;
    ++copied;
    char out[30];
    ASSERT_TRUE(rewrite_element(rec, plus, out)) << '"' << rec << '"';
    ASSERT_EQ(rec.substr(0, 30), std::string(out, 30)) << "plus=" << plus;
  }
  EXPECT_GT(valid, 100000);
  EXPECT_GT(copied, valid);  // some changed records still stand in the layout
}

// The record check a word at a time against the field-by-field one, on
// records of the writer and records with a byte or two changed, of every
// integer width.
TEST(ElementRecord, WholeRecordCheckIsTheFieldCheck) {
  std::mt19937_64 rng(20270106);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_int_distribution<int> scale(-3, 3);
  const std::string noise = " +-.0123456789\n\rx";
  int accepted = 0;
  for (int i = 0; i < 300000; ++i) {
    std::string rec = field(unit(rng) * std::pow(10.0, scale(rng)), true) +
                      field(unit(rng) * std::pow(10.0, scale(rng)), true) + "\n";
    for (int m = static_cast<int>(rng() % 3); m > 0; --m)
      rec[rng() % rec.size()] = noise[rng() % noise.size()];
    const bool slow = rec[30] == '\n' && element_in_writer_layout(rec.substr(0, 30), true);
    ASSERT_EQ(slow, plus_record_in_writer_layout(rec.data())) << '"' << rec << '"';
    accepted += slow;
  }
  EXPECT_GT(accepted, 100000);
}

TEST(ElementRecord, RewriteReadsShortRecordsAsPadded) {
  char out[30];
  ASSERT_TRUE(rewrite_element("   0.6", false, out));
  EXPECT_EQ("   0.6000000000  +0.0000000000", std::string(out, 30));
  ASSERT_TRUE(rewrite_element("", true, out));
  EXPECT_EQ("  +0.0000000000  +0.0000000000", std::string(out, 30));
  ASSERT_TRUE(rewrite_element("     6000000000   6.0E-01", true, out));
  EXPECT_EQ("  +0.6000000000  +0.6000000000", std::string(out, 30));
  EXPECT_FALSE(rewrite_element("0.6 -0.8", false, out));
}

}  // namespace
