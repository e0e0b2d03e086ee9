// A block file read one record at a time: line ends, long records,
// buffers given up between turns, and the reports of a failed open.
#include "files/input_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "base/fatal.h"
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

constexpr Where kInputFileAt{"test", 110};

TEST(InputFile, LineEndsAndLongRecords) {
  wftest::TempDir dir;
  const std::string long_record(InputFile::kMaxRecord, 'z');  // longer than one read block
  write_file("in.txt", "first\r\n" + long_record + "\nlast\r");
  InputFile in("in.txt", kInputFileAt);
  EXPECT_EQ("first", in.take_record(kInputFileAt));
  EXPECT_FALSE(in.last_unterminated());
  EXPECT_EQ(long_record, in.take_record(kInputFileAt));
  EXPECT_EQ("last",
            in.take_record(kInputFileAt));  // a carriage return at the very end is dropped too
  EXPECT_TRUE(in.last_unterminated());
  EXPECT_EQ(3, in.records());
  EXPECT_EQ(
      "wfmerge: test:110: file \"in.txt\": end of file after record 3, before all values were "
      "read\n",
      report_of([&] { in.take_record(kInputFileAt); }));
}

// The end of a file found without taking a record: after the last one,
// whether or not it has a line feed, and in an empty file; never before it.
TEST(InputFile, AtEndOnlyAfterTheLastRecord) {
  wftest::TempDir dir;
  for (const std::string text : {"a\nb\n", "a\nb", "a\n\n"}) {
    SCOPED_TRACE(text);
    write_file("in.txt", text);
    InputFile in("in.txt", kInputFileAt);
    EXPECT_FALSE(in.at_end(kInputFileAt));
    in.take_record(kInputFileAt);
    EXPECT_FALSE(in.at_end(kInputFileAt));
    in.take_record(kInputFileAt);
    EXPECT_TRUE(in.at_end(kInputFileAt));
    EXPECT_EQ(2, in.records());
  }
  write_file("empty.txt", "");
  InputFile empty("empty.txt", kInputFileAt);
  EXPECT_TRUE(empty.at_end(kInputFileAt));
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
      const std::size_t length = static_cast<std::size_t>((i * 37 + f * 11) % 97) *
                                 (i % 50 == 7 ? 90 : 1);  // now and then beyond 4 KiB
      lines[f].push_back(std::string(length, static_cast<char>('a' + (i + f) % 26)));
      text += lines[f].back() + (i + 1 < kRecords ? "\n" : "");
    }
    write_file("f" + std::to_string(f), text);
  }
  const InputFile::SharedReads crowd(20000);
  ASSERT_TRUE(InputFile::crowded());
  std::vector<InputFile> files;
  for (int f = 0; f < kFiles; ++f) files.emplace_back("f" + std::to_string(f), kInputFileAt);
  std::vector<std::uint64_t> offset(kFiles, 0);
  std::vector<int> taken(kFiles, 0);
  for (int turn = 0; taken[0] < kRecords || taken[1] < kRecords || taken[2] < kRecords; ++turn) {
    for (int f = 0; f < kFiles; ++f) {
      for (int n = 0; n < 1 + (turn + f) % 3 && taken[f] < kRecords; ++n) {
        const std::string& want = lines[f][static_cast<std::size_t>(taken[f])];
        ASSERT_EQ(want, files[f].take_record(kInputFileAt))
            << "file " << f << ", record " << taken[f];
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
  for (const std::string tail : {"\nnext\n", ""}) {
    write_file("in.txt", "first\n" + std::string(InputFile::kMaxRecord + 1, 'z') + tail);
    InputFile in("in.txt", kInputFileAt);
    in.take_record(kInputFileAt);
    EXPECT_EQ("wfmerge: test:110: file \"in.txt\", record 2: record longer than 1 MiB\n",
              report_of([&] { in.take_record(kInputFileAt); }));
  }
}

TEST(InputFile, OpenFailuresNameTheFile) {
  wftest::TempDir dir;
  ::mkdir("adir", 0755);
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
    EXPECT_EQ(c.report, report_of([&] { InputFile in(c.name, kInputFileAt); })) << c.name;
  EXPECT_FALSE(file_exists("missing.mat"));  // opening never creates a block file
}

}  // namespace
