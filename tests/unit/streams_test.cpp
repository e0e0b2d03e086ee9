#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "records/records.h"
#include "support/record_io.h"
#include "support/temp_dir.h"

namespace {

using namespace wfmerge;
using wftest::file_exists;
using wftest::list_dir;
using wftest::read_file;
using wftest::write_file;

constexpr Where kAt{"test", 110};

TEST(Streams, OutputReplacesALongerFileOnlyWhenClosed) {
  wftest::TempDir dir;
  write_file("result.txt", "old 1\nold 2\nold 3\n");
  open_output("result.txt", kAt);
  emit_record(output_stream(), "new", kAt);
  EXPECT_EQ("old 1\nold 2\nold 3\n", read_file("result.txt"));  // not yet replaced
  close_stream(output_stream(), kAt);
  EXPECT_EQ("new\n", read_file("result.txt"));
  EXPECT_EQ(std::vector<std::string>{"result.txt"}, list_dir("."));
}

TEST(Streams, RepeatedRecordsEqualSingleRecords) {
  wftest::TempDir dir;
  for (std::int64_t count : {0, 1, 2, 7, 300000}) {
    const std::string a = wftest::written_by([&] {
      emit_record_repeated(output_stream(), "  +0.0000000000  +0.0000000000", count, kAt);
    });
    const std::string b = wftest::written_by([&] {
      for (std::int64_t i = 0; i < count; ++i)
        emit_record(output_stream(), "  +0.0000000000  +0.0000000000", kAt);
    });
    ASSERT_EQ(b, a) << count;
  }
}

TEST(Streams, InputNameLosesTrailingBlanksAndLongRecordsRead) {
  wftest::TempDir dir;
  const std::string long_record(3 << 20, 'z');  // longer than one read block
  write_file("in.txt", "first\r\n" + long_record + "\nlast");
  open_input(Text256("in.txt     "), kAt);
  EXPECT_EQ("first", take_record(input_stream(), kAt));
  EXPECT_EQ(long_record, take_record(input_stream(), kAt));
  EXPECT_EQ("last", take_record(input_stream(), kAt));
  close_stream(input_stream(), kAt);
}

using StreamsDeath = ::testing::Test;

TEST(StreamsDeath, OpenFailuresNameTheFile) {
  wftest::TempDir dir;
  ::mkdir("adir", 0755);
  EXPECT_EXIT(open_input(Text256("missing.mat"), kAt), ::testing::ExitedWithCode(kFatalStatus),
              "wfmerge: test:110: file \"missing.mat\": cannot open for reading: No such file or "
              "directory");
  EXPECT_EXIT(open_input(Text256(""), kAt), ::testing::ExitedWithCode(kFatalStatus),
              "no file name given");
  EXPECT_EXIT(open_input(Text256("adir"), kAt), ::testing::ExitedWithCode(kFatalStatus),
              "file \"adir\": cannot open for reading: it is a directory");
  EXPECT_FALSE(file_exists("missing.mat"));  // opening never creates a block file
}

TEST(StreamsDeath, FatalReportKeepsAnEarlierOutputFile) {
  wftest::TempDir dir;
  write_file("result.txt", "earlier\n");
  const auto body = [] {
    open_output("result.txt", kAt);
    for (int i = 0; i < 100000; ++i) emit_record(output_stream(), "some new record", kAt);
    open_input(Text256("missing"), kAt);
  };
  EXPECT_EXIT(body(), ::testing::ExitedWithCode(kFatalStatus), "missing");
  EXPECT_EQ("earlier\n", read_file("result.txt"));
  EXPECT_EQ(std::vector<std::string>{"result.txt"}, list_dir("."));
}

TEST(StreamsDeath, QuietStopCompletesTheOutputFile) {
  wftest::TempDir dir;
  const auto body = [] {
    open_output("result.txt", kAt);
    emit_record(output_stream(), "kept", kAt);
    quiet_stop();
  };
  EXPECT_EXIT(body(), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ("kept\n", read_file("result.txt"));
}

TEST(StreamsDeath, AllocationReport) {
  const auto body = [] { allocate_array(~std::uint64_t{0} - 7, Where{"umatrix", 153}); };
  EXPECT_EXIT(body(), ::testing::ExitedWithCode(kFatalStatus),
              "wfmerge: umatrix:153: Error allocating 18446744073709551608 bytes: Cannot "
              "allocate memory\n$");
}

TEST(StreamsDeath, OverflowReport) {
  EXPECT_EXIT(fatal_overflow(), ::testing::ExitedWithCode(kFatalStatus),
              "Integer overflow when calculating the amount of memory to allocate");
}

TEST(Streams, EmptyArrayAllocationIsUsable) {
  void* p = allocate_array(0, kAt);
  ASSERT_NE(nullptr, p);
  static_cast<char*>(p)[0] = 1;
  release_array(p);
}

}  // namespace
