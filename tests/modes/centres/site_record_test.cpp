// The centres merge's shortcuts must agree with the statements they stand
// for: a centre record made from coordinate texts equals the record that
// reading and writing them gives, and the two-character judgement of a
// record's first value equals a free-format read of it.
#include "centres/site_record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "base/fatal.h"
#include "centres/internal.h"
#include "files/input_file.h"
#include "files/record_sink.h"
#include "records/edit_pattern.h"
#include "records/free_format.h"
#include "support/record_io.h"
#include "support/temp_dir.h"
#include "text/decimal.h"
#include "text/text256.h"

namespace {

using namespace wfmerge;

// Centre records written by the centre pattern, one statement each.
std::string written_centres(const std::vector<double>& xyz) {
  return wftest::written_by([&](RecordSink& out) {
    WriteList v;
    for (std::size_t i = 0; i < xyz.size(); i += 3) {
      v.clear();
      write_edited(out, centres::centre_pattern(), v.reals(&xyz[i], 3), Where{"test", 1});
    }
  });
}

TEST(CentreRecord, CoordinateLayoutTable) {
  const struct {
    const char* text;
    bool in_layout;
  } cases[] = {
      {"0.12345678", true},       {"-0.12345678", true},   {"12345.12345678", true},
      {"-1234.12345678", true},   {"-0.00000000", true},   {"+0.12345678", false},
      {"00.12345678", false},     {"-01.12345678", false}, {".12345678", false},
      {"0.1234567", false},       {"0.123456789", false},  {"123456.12345678", false},
      {"-12345.12345678", false}, {"1e5.12345678", false}, {"0.1234567e", false},
      {"1-2.12345678", false},    {"--1.12345678", false}, {"0,12345678", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.in_layout, centres::coordinate_in_writer_layout(c.text)) << c.text;
}

// Random coordinates as a block file holds them, in F14.8's layout and near
// it: the record made from the texts is the record written from their
// values.
TEST(CentreRecord, MadeFromTextsEqualsWrittenFromValues) {
  wftest::TempDir dir;
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_int_distribution<int> scale(-9, 5);
  const std::string noise = "+-.0123456789eE";
  std::string all_made;
  std::vector<double> values;
  int copied = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string text[3];
    double xyz[3];
    for (int k = 0; k < 3; ++k) {
      char buf[64];
      std::snprintf(buf, sizeof buf, rng() % 4 == 0 ? "%.10g" : "%.8f",
                    unit(rng) * std::pow(10.0, scale(rng)));
      text[k] = buf;
      if (rng() % 3 == 0) text[k][rng() % text[k].size()] = noise[rng() % noise.size()];
      copied += centres::coordinate_in_writer_layout(text[k]);
    }
    std::string_view views[4] = {"X", text[0], text[1], text[2]};
    char made[55];
    bool readable = true;
    for (int k = 0; k < 3; ++k) readable &= parse_real(text[k], 0, xyz[k]);
    ASSERT_EQ(readable, centres::site_record(centres::centre_pattern(), views, made))
        << text[0] << " " << text[1] << " " << text[2];
    if (!readable) continue;
    all_made += std::string(made, 55) + "\n";
    values.insert(values.end(), xyz, xyz + 3);
  }
  EXPECT_EQ(written_centres(values), all_made);
  EXPECT_GT(copied, 20000);
}

// Atom records: the symbol as a two-character variable holds it, then the
// coordinates, made from the texts as the atom pattern writes the values.
TEST(CentreRecord, AtomRecordMadeFromTextsEqualsWrittenFromValues) {
  wftest::TempDir dir;
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> unit(-30.0, 30.0);
  const char* const names[] = {"Si", "O", "Fe", "Xyz", "H"};
  std::string made_all;
  const std::string written = wftest::written_by([&](RecordSink& out) {
    WriteList v;
    for (int i = 0; i < 500; ++i) {
      std::string text[3];
      double xyz[3];
      for (int k = 0; k < 3; ++k) {
        char buf[64];
        std::snprintf(buf, sizeof buf, i % 3 == 0 ? "%.6g" : "%.8f", unit(rng));
        text[k] = buf;
        ASSERT_TRUE(parse_real(text[k], 0, xyz[k]));
      }
      const std::string_view name = names[rng() % 5];
      const std::string_view site[4] = {name, text[0], text[1], text[2]};
      char made[55];
      ASSERT_TRUE(centres::site_record(centres::atom_pattern(), site, made));
      made_all += std::string(made, 55) + "\n";
      char held[2];
      store_padded(held, 2, name);
      v.clear();
      write_edited(out, centres::atom_pattern(), v.text(held, 2).reals(xyz, 3), Where{"test", 1});
    }
  });
  EXPECT_EQ(written, made_all);
}

TEST(CentreRecord, FirstValueJudgementEqualsTheRead) {
  wftest::TempDir dir;
  std::mt19937_64 rng(11);
  const std::string alphabet = "XXXx \t,/'\"*12e.";
  int decided = 0;
  for (int i = 0; i < 5000; ++i) {
    std::string rec;
    for (int n = static_cast<int>(rng() % 6); n > 0; --n) rec += alphabet[rng() % alphabet.size()];
    const int judged = centres::first_value_is_x(rec);
    if (judged < 0) continue;
    ++decided;
    Text256 token("before");
    InputFile in = wftest::text_input(rec + "\nnext\n");
    read_free(in, {FreeTarget::text(&token)}, Where{"test", 67});
    EXPECT_EQ(judged == 1, token.holds("X")) << '"' << rec << '"';
  }
  EXPECT_GT(decided, 1000);
}

}  // namespace
