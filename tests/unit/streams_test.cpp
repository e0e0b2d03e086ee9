/*
 * Tests files as whole records go in and out: an output file that takes its name on commit, record
 * writers, and an input file that is read record by record. Most tests make a temporary directory
 * first and then use bare names, so their files and directory listings are their own. Failures are
 * provoked inside a lambda given to report_of, and its text is compared in full, including the
 * place passed to the failing call.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "base/allocate.h"
#include "base/fatal.h"
#include "files/input_file.h"
#include "files/output_file.h"
#include "files/record_sink.h"
#include "support/record_io.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

using namespace wfmerge;
using wftest::file_exists;
using wftest::list_dir;
using wftest::read_file;
using wftest::report_of;
using wftest::write_file;

// The expected reports spell this place out as "test:110", so the two must change together.
constexpr Where kStreamAt{"test", 110};

// The new text is shorter than the old one, so an overwrite in place that left the old tail behind
// would show.
TEST(OutputFile, ReplacesALongerFileOnlyWhenCommitted) {
  wftest::TempDir dir;
  write_file("result.txt", "old 1\nold 2\nold 3\n");
  OutputFile out("result.txt", kStreamAt);
  out.emit_record("new", kStreamAt);
  // Even flushed records must not reach the old name before the commit.
  out.flush(kStreamAt);
  EXPECT_EQ("old 1\nold 2\nold 3\n", read_file("result.txt"));  // not yet replaced
  const auto during = list_dir(".");
  if (wftest::unnamed_files()) {
    EXPECT_EQ(std::vector<std::string>{"result.txt"}, during);  // the new one has no name yet
  } else {
    // The end of the temporary name is not fixed, so its prefix alone is checked. Index 1 relies
    // on the listing giving the shorter "result.txt" first.
    ASSERT_EQ(2u, during.size());  // the new one under a temporary name
    EXPECT_EQ(0u, during[1].find("result.txt.wfmerge-")) << during[1];
  }
  out.commit(kStreamAt);
  EXPECT_EQ("new\n", read_file("result.txt"));
  EXPECT_EQ(std::vector<std::string>{"result.txt"}, list_dir("."));
}

TEST(OutputFile, UncommittedFileIsRemovedAndTheEarlierOneKept) {
  wftest::TempDir dir;
  write_file("result.txt", "earlier\n");
  // The failed open leaves the lambda's scope before any commit, so `out` is destroyed with 100000
  // records of 16 bytes, about 1.6 MB, to discard. The open has its own place, 111, which shows
  // that the report comes from it and not from the output.
  const std::string report = report_of([] {
    OutputFile out("result.txt", kStreamAt);
    for (int i = 0; i < 100000; ++i) out.emit_record("some new record", kStreamAt);
    InputFile missing("missing", Where{"test", 111});
  });
  EXPECT_EQ(
      "wfmerge: test:111: file \"missing\": cannot open for reading: No such file or directory\n",
      report);
  EXPECT_EQ("earlier\n", read_file("result.txt"));
  EXPECT_EQ(std::vector<std::string>{"result.txt"}, list_dir("."));
}

// Repeated records, constant bytes and copied records interleave in order.
TEST(OutputFile, RepeatedAndConstantRecordsEqualSingleRecords) {
  wftest::TempDir dir;
  static const std::string kZeros = [] {
    std::string s;
    for (int i = 0; i < 3; ++i) s += "  +0.0000000000  +0.0000000000\n";
    return s;
  }();
  // A count of 0 must write nothing. With 7, seven repeated records are followed by seven rounds
  // of three constant records and an "x". 300000 leaves no remainder by 5000, so it tests one long
  // repeat alone, 9.3 MB.
  for (std::int64_t count : {0, 1, 2, 7, 300000}) {
    const std::string a = wftest::written_by([&](RecordSink& out) {
      out.emit_repeated("  +0.0000000000  +0.0000000000", count, kStreamAt);
      for (std::int64_t i = 0; i < count % 5000; ++i) {
        // The constant bytes carry their own line feeds, whereas emit_record adds one to its text.
        out.emit_constant(kZeros.data(), kZeros.size(), kStreamAt);
        out.emit_record("x", kStreamAt);
      }
    });
    const std::string b = wftest::written_by([&](RecordSink& out) {
      for (std::int64_t i = 0; i < count; ++i)
        out.emit_record("  +0.0000000000  +0.0000000000", kStreamAt);
      for (std::int64_t i = 0; i < count % 5000; ++i) {
        for (int k = 0; k < 3; ++k) out.emit_record("  +0.0000000000  +0.0000000000", kStreamAt);
        out.emit_record("x", kStreamAt);
      }
    });
    ASSERT_EQ(b, a) << count;
  }
}

TEST(InputFile, LineEndsAndLongRecords) {
  wftest::TempDir dir;
  // A record of exactly kMaxRecord bytes is still accepted; RecordLongerThanTheCap shows that one
  // byte more is refused.
  const std::string long_record(InputFile::kMaxRecord, 'z');  // longer than one read block
  write_file("in.txt", "first\r\n" + long_record + "\nlast\r");
  InputFile in("in.txt", kStreamAt);
  EXPECT_EQ("first", in.take_record(kStreamAt));
  EXPECT_FALSE(in.last_unterminated());
  EXPECT_EQ(long_record, in.take_record(kStreamAt));
  EXPECT_EQ("last", in.take_record(kStreamAt));  // a carriage return at the very end is dropped too
  EXPECT_TRUE(in.last_unterminated());
  EXPECT_EQ(3, in.records());
  EXPECT_EQ(
      "wfmerge: test:110: file \"in.txt\": end of file after record 3, before all values were "
      "read\n",
      report_of([&] { in.take_record(kStreamAt); }));
}

// Files read in turns, each giving its buffer up after its turn as among
// very many files: whatever a file keeps of its unread bytes, and whatever
// it reads again, every record comes back as written and every mark stands
// where the next record begins. Records of every length, from empty to
// longer than a read block, and a last one without its line feed.
TEST(InputFile, YieldedBuffersGiveBackEveryRecord) {
  wftest::TempDir dir;
  constexpr int kFiles = 3, kRecords = 300;
  std::vector<std::vector<std::string>> lines(kFiles);
  for (int f = 0; f < kFiles; ++f) {
    std::string text;
    for (int i = 0; i < kRecords; ++i) {
      // For example, record 7 of file 0 has 259 % 97 = 65, times 90, or 5850 bytes, while its
      // record 0 is empty.
      const std::size_t length = static_cast<std::size_t>((i * 37 + f * 11) % 97) *
                                 (i % 50 == 7 ? 90 : 1);  // now and then beyond 4 KiB
      lines[f].push_back(std::string(length, static_cast<char>('a' + (i + f) % 26)));
      // The last records have 5, 16 and 27 bytes in the three files. None is empty, as an empty
      // last line without a line feed would leave no byte to show that it exists.
      text += lines[f].back() + (i + 1 < kRecords ? "\n" : "");
    }
    write_file("f" + std::to_string(f), text);
  }
  // Declared before the files, so that it outlives them. The assertion below makes sure that the
  // crowded state is really on, without which the turns would prove little.
  const InputFile::SharedReads crowd(20000);
  ASSERT_TRUE(InputFile::crowded());
  std::vector<InputFile> files;
  for (int f = 0; f < kFiles; ++f) files.emplace_back("f" + std::to_string(f), kStreamAt);
  std::vector<std::uint64_t> offset(kFiles, 0);
  std::vector<int> taken(kFiles, 0);
  for (int turn = 0; taken[0] < kRecords || taken[1] < kRecords || taken[2] < kRecords; ++turn) {
    for (int f = 0; f < kFiles; ++f) {
      // Takes one to three records a turn, shifted by file: turn 0 takes 1, 2 and 3. Buffers are
      // thus given up at changing points. A file that has run out still goes through the calls
      // below, and its record count must stay put.
      for (int n = 0; n < 1 + (turn + f) % 3 && taken[f] < kRecords; ++n) {
        const std::string& want = lines[f][static_cast<std::size_t>(taken[f])];
        ASSERT_EQ(want, files[f].take_record(kStreamAt)) << "file " << f << ", record " << taken[f];
        // The 1 stands for the line feed. The last record has none, so the sum is then one too
        // high, and the mark is compared only while records remain.
        offset[f] += want.size() + 1;
        ++taken[f];
      }
      files[f].end_statement();
      files[f].yield_buffer();
      if (taken[f] < kRecords) {
        EXPECT_EQ(offset[f], files[f].mark().offset) << f;
      }
      EXPECT_EQ(taken[f], files[f].records());
    }
  }
}

TEST(InputFile, RecordLongerThanTheCap) {
  wftest::TempDir dir;
  // The overlong record is tried both with more text after it and with the file ending inside it;
  // the report must be the same.
  for (const std::string tail : {"\nnext\n", ""}) {
    write_file("in.txt", "first\n" + std::string(InputFile::kMaxRecord + 1, 'z') + tail);
    InputFile in("in.txt", kStreamAt);
    in.take_record(kStreamAt);
    EXPECT_EQ("wfmerge: test:110: file \"in.txt\", record 2: record longer than 1 MiB\n",
              report_of([&] { in.take_record(kStreamAt); }));
  }
}

TEST(InputFile, OpenFailuresNameTheFile) {
  wftest::TempDir dir;
  ::mkdir("adir", 0755);
  // An empty name and a directory have wording of their own. On Linux a directory can be opened
  // for reading and only the read fails, so the open's error alone would not reveal it.
  const struct {
    const char* name;
    const char* report;
  } cases[] = {
      {"missing.mat",
       "wfmerge: test:110: file \"missing.mat\": cannot open for reading: No such file or "
       "directory\n"},
      {"", "wfmerge: test:110: file \"\": no file name given\n"},
      {"adir", "wfmerge: test:110: file \"adir\": cannot open for reading: it is a directory\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.report, report_of([&] { InputFile in(c.name, kStreamAt); })) << c.name;
  EXPECT_FALSE(file_exists("missing.mat"));  // opening never creates a block file
}

TEST(Allocation, ReportsAreExact) {
  EXPECT_EQ(
      "wfmerge: umatrix:153: Error allocating 18446744073709551608 bytes: Cannot allocate "
      "memory\n",
      report_of([] {
        // This is 2^64 - 8, the byte count in the expected report, and more than any machine can
        // give.
        allocate_bytes(~std::uint64_t{0} - 7, Where{"umatrix", 153});
      }));
  EXPECT_EQ(
      "wfmerge: runtime error: Integer overflow when calculating the amount of memory to "
      "allocate\n",
      FatalError::overflow().report());
}

TEST(Allocation, EmptyArrayIsUsable) {
  // Zero elements must still give a non-null pointer with room for at least one byte, which the
  // write below uses.
  const auto p = allocate_array<char>(0, kStreamAt);
  ASSERT_NE(nullptr, p.get());
  p[0] = 1;
}

}  // namespace
