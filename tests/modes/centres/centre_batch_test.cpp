// Centre records taken many at a time must be exactly the records that are
// an X and three coordinates in the writer's layout, each made into the
// bytes that the record-by-record way makes of it, and all such records
// that the buffers leave room for.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "centres/internal.h"
#include "centres/site_record.h"
#include "records/edit_pattern.h"
#include "records/free_format.h"

namespace {

using namespace wfmerge;

// The records the batch must take: an X, then three coordinates that are
// each F14.8's text of its value, separated by blanks, with nothing else
// but blanks, in at most 63 characters.
bool in_batch_layout(std::string_view rec) {
  if (rec.size() > 63 || rec.size() < 2 || rec[0] != 'X' || rec[1] != ' ') return false;
  int values = 0;
  for (std::size_t i = 1; i < rec.size();) {
    if (rec[i] == ' ') {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < rec.size() && rec[j] != ' ') ++j;
    if (!centres::coordinate_in_writer_layout(rec.substr(i, j - i))) return false;
    ++values;
    i = j;
  }
  return values == 3;
}

// What the record-by-record way writes for a record, or "" where it would
// not make the record from its texts.
std::string made_one_by_one(std::string_view rec) {
  std::string_view values[4];
  char made[64];
  if (!simple_values(rec, values, 4) || values[0] != "X" ||
      !centres::site_record(centres::centre_pattern(), values, made))
    return "";
  return std::string(made, 55) + "\n";
}

std::string coordinate(std::mt19937_64& rng) {
  std::string t = rng() % 3 == 0 ? "-" : "";
  const int digits = 1 + static_cast<int>(rng() % 5);
  for (int d = 0; d < digits; ++d)
    t += static_cast<char>('0' + (d == 0 && digits > 1 ? 1 + rng() % 9 : rng() % 10));
  t += '.';
  for (int d = 0; d < 8; ++d) t += static_cast<char>('0' + rng() % 10);
  return t;
}

// Records in the layout, and near it: a character replaced, inserted or
// removed.
std::vector<std::string> centre_records(std::mt19937_64& rng, int count) {
  const std::string noise = " \t\r-+.0123456789Xx,/eE*'\x80";
  std::vector<std::string> records;
  for (int i = 0; i < count; ++i) {
    std::string r = "X";
    for (int k = 0; k < 3; ++k) r += std::string(1 + rng() % 4, ' ') + coordinate(rng);
    if (rng() % 8 == 0) r += std::string(1 + rng() % 3, ' ');
    if (rng() % 4 == 0) {
      const std::size_t at = rng() % (r.size() + 1);
      const char c = noise[rng() % noise.size()];
      switch (rng() % 3) {
        case 0:
          if (at < r.size()) r[at] = c;
          break;
        case 1:
          r.insert(at, 1, c);
          break;
        default:
          if (at < r.size()) r.erase(at, 1);
      }
    }
    records.push_back(r);
  }
  return records;
}

// Records written with fixed columns, as programs write them: each value
// right-aligned in a field of `width` characters, with runs of records
// that share a length and columns, and some records near that layout: a
// character of a value's leading part replaced (the rules of blanks,
// signs and leading zeros), or any character replaced.
std::vector<std::string> fixed_column_records(std::mt19937_64& rng, int count) {
  const std::string lead_noise = " -0123456789+.";
  const std::string any_noise = " \t-.0123456789Xx,/*";
  std::vector<std::string> records;
  while (static_cast<int>(records.size()) < count) {
    const int width = 14 + static_cast<int>(rng() % 5);  // 15 to 18 apart from the last value
    const std::string tail(rng() % 3, ' ');
    const int run = 1 + static_cast<int>(rng() % 30);
    for (int i = 0; i < run; ++i) {
      std::string r = "X";
      for (int k = 0; k < 3; ++k) {
        const std::string v = coordinate(rng);
        r += std::string(static_cast<std::size_t>(width + 1) - v.size(), ' ') + v;
      }
      r += tail;
      switch (rng() % 6) {
        case 0: {  // a byte of a value's leading part
          const std::size_t end = 1 + static_cast<std::size_t>(width + 1) * (1 + rng() % 3) - 1;
          r[end - 9 - rng() % 5] = lead_noise[rng() % lead_noise.size()];
          break;
        }
        case 1:
          r[rng() % r.size()] = any_noise[rng() % any_noise.size()];
          break;
        default:
          break;
      }
      records.push_back(r);
    }
  }
  return records;
}

// Runs the batch over `records` at every width, with random limits of
// records and room, and checks each run it makes.
void check_batch(const std::vector<std::string>& records, std::uint64_t seed) {
  for (const simd::Width width :
       {simd::Width::Scalar, simd::Width::Bytes16, simd::Width::Bytes32}) {
    if (!simd::available(width)) continue;
    std::mt19937_64 rng(seed);
    // The buffer exactly as long as its bytes: 16 bytes taken before, then
    // the records, each with its line feed.
    std::string text(16, ' ');
    for (const std::string& r : records) text += r + "\n";
    const std::vector<char> buffer(text.begin(), text.end());
    std::vector<char> out(64 * 64);
    std::size_t at = 16, next = 0, taken = 0;
    while (next < records.size()) {
      const std::string_view in(buffer.data() + at, buffer.size() - at);
      const std::size_t most = 1 + rng() % 40;
      const std::size_t room = 64 + rng() % (out.size() - 63);
      const centres::CentreRun run = centres::copy_centre_records(centres::centre_pattern(), in, at,
                                                                  out.data(), room, most, width);
      ASSERT_LE(run.records, most);
      std::size_t bytes = 0;
      for (std::size_t i = 0; i < run.records; ++i) {
        const std::string& r = records[next + i];
        ASSERT_TRUE(in_batch_layout(r)) << '"' << r << '"';
        EXPECT_EQ(made_one_by_one(r), std::string(out.data() + 56 * i, 56)) << '"' << r << '"';
        bytes += r.size() + 1;
      }
      ASSERT_EQ(bytes, run.in_bytes);
      ASSERT_EQ(56 * run.records, run.out_bytes);
      ASSERT_LE(run.out_bytes, room);
      next += run.records;
      at += run.in_bytes;
      taken += run.records;
      if (next == records.size()) break;
      // It stops only where it must: at its count, where less than 64 bytes
      // are left to read or to write, or before a record out of layout.
      const bool stopped_short =
          run.records == most || room - run.out_bytes < 64 || buffer.size() - at < 64;
      if (!stopped_short) {
        EXPECT_FALSE(in_batch_layout(records[next])) << '"' << records[next] << '"';
      }
      if (run.records == 0) at += records[next++].size() + 1;  // taken the other way
    }
    EXPECT_GT(taken, records.size() / 2);
  }
}

TEST(CentreBatch, TakesExactlyTheRecordsInLayoutAndMakesThemAsOneByOne) {
  std::mt19937_64 rng(2026);
  check_batch(centre_records(rng, 4000), 2026);
}

// Runs of records in fixed columns are judged against their shared shape:
// the same records are taken, and made into the same bytes.
TEST(CentreBatch, RecordsInFixedColumnsAreTakenAsTheOthersAre) {
  std::mt19937_64 rng(2027);
  check_batch(fixed_column_records(rng, 6000), 2027);
}

// What the record-by-record way writes for an atom record, or "".
std::string atom_one_by_one(std::string_view rec) {
  std::string_view values[4];
  char made[64];
  if (!simple_values(rec, values, 4) ||
      !centres::site_record(centres::atom_pattern(), values, made))
    return "";
  return std::string(made, 55) + "\n";
}

// The atom records the batch must take in `columns`: a symbol of one or two
// letters at the start, three coordinates in the writer's layout ending in
// the columns' places, and blanks elsewhere.
bool in_atom_layout(const std::string& rec, const centres::SiteColumns& columns) {
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (static_cast<int>(rec.size()) != columns.length || !letter(rec[0]) ||
      !(letter(rec[1]) || rec[1] == ' '))
    return false;
  std::size_t at = 2;
  for (const int end : columns.ends) {
    const std::size_t stop = static_cast<std::size_t>(end) + 1;
    std::size_t first = rec.find_first_not_of(' ', at);
    if (first == std::string::npos || first >= stop || rec.find(' ', first) < stop ||
        !centres::coordinate_in_writer_layout(std::string_view(rec).substr(first, stop - first)))
      return false;
    at = stop;
  }
  return rec.find_first_not_of(' ', at) == std::string::npos;
}

// Atom records in fixed columns, with symbols of one, two and three
// characters and some records near the layout, are taken exactly where
// they are in it, and made into the bytes of the record-by-record way.
TEST(CentreBatch, AtomRecordsInFixedColumnsAreTakenAsOneByOneMakesThem) {
  const std::vector<std::string> symbols = {"Si", "O", "Fe",  "C",  "H",
                                            "Ga", "X", "Fe1", "1H", "'O'"};
  const std::string noise = " -.0123456789X,/'";
  std::mt19937_64 rng(2028);
  for (const simd::Width width :
       {simd::Width::Scalar, simd::Width::Bytes16, simd::Width::Bytes32}) {
    if (!simd::available(width)) continue;
    std::size_t taken = 0, all = 0;
    for (int round = 0; round < 200; ++round) {
      const int field = 15 + static_cast<int>(rng() % 4);
      centres::SiteColumns columns;
      columns.symbol = 2;
      columns.ends[0] = 1 + field;
      columns.ends[1] = columns.ends[0] + field;
      columns.ends[2] = columns.ends[1] + field;
      columns.length = columns.ends[2] + 1 + static_cast<int>(rng() % 3);
      std::string text(16, ' ');
      std::vector<std::string> records;
      for (int i = 0; i < 40; ++i) {
        std::string r = symbols[rng() % 8 == 0 ? 7 + rng() % 3 : rng() % 7];
        r.resize(2, ' ');
        for (int k = 0; k < 3; ++k) {
          const std::string v = coordinate(rng);
          r += std::string(static_cast<std::size_t>(field) - v.size(), ' ') + v;
        }
        r.resize(static_cast<std::size_t>(columns.length), ' ');
        if (rng() % 5 == 0) r[rng() % r.size()] = noise[rng() % noise.size()];
        records.push_back(r);
        text += r + "\n";
      }
      std::vector<char> out(64 * 64);
      std::size_t at = 16, next = 0;
      while (next < records.size()) {
        const std::string_view in = std::string_view(text).substr(at);
        const centres::CentreRun run = centres::copy_atom_records(
            centres::atom_pattern(), columns, in, at, out.data(), out.size(), 100, width);
        for (std::size_t i = 0; i < run.records; ++i) {
          const std::string& r = records[next + i];
          ASSERT_TRUE(in_atom_layout(r, columns)) << '"' << r << '"';
          EXPECT_EQ(atom_one_by_one(r), std::string(out.data() + 56 * i, 56)) << '"' << r << '"';
        }
        next += run.records;
        at += run.in_bytes;
        taken += run.records;
        if (next == records.size()) break;
        // It stops only before a record out of layout, or where fewer than
        // 65 bytes are left to read.
        if (text.size() - at >= 65) {
          EXPECT_FALSE(in_atom_layout(records[next], columns)) << '"' << records[next] << '"';
        }
        at += records[next++].size() + 1;  // taken the other way
      }
      all += records.size();
    }
    EXPECT_GT(taken, all / 2);
  }
}

TEST(CentreBatch, DeclinesWithoutRoomOrTheBytesBeforeTheFirstRecord) {
  std::string text(16, ' ');
  for (int i = 0; i < 4; ++i) text += "X    -0.61387871    -4.49355619    -8.41780102\n";
  std::vector<char> out(64 * 4);
  const auto run = [&](std::size_t lead, std::size_t room, const EditPattern& pattern) {
    const std::string_view in = std::string_view(text).substr(16);
    return centres::copy_centre_records(pattern, in, lead, out.data(), room, 10).records;
  };
  // The last record has less than 64 bytes to be read from.
  EXPECT_EQ(3u, run(16, out.size(), centres::centre_pattern()));
  EXPECT_EQ(0u, run(14, out.size(), centres::centre_pattern()));  // its first value unreadable
  EXPECT_EQ(0u, run(16, 63, centres::centre_pattern()));
  EXPECT_EQ(0u, run(16, out.size(), centres::atom_pattern()));  // a text field first
}

}  // namespace
