// An output file replaces its target only when committed, and takes its
// records in the order written, however they are handed over.
#include "files/output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "base/fatal.h"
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

constexpr Where kOutputFileAt{"test", 110};

TEST(OutputFile, ReplacesALongerFileOnlyWhenCommitted) {
  wftest::TempDir dir;
  write_file("result.txt", "old 1\nold 2\nold 3\n");
  OutputFile out("result.txt", kOutputFileAt);
  out.emit_record("new", kOutputFileAt);
  // Flushing empties what the sink has gathered but must not touch the target; only commit does
  // that.
  out.flush(kOutputFileAt);
  EXPECT_EQ("old 1\nold 2\nold 3\n", read_file("result.txt"));  // not yet replaced
  const auto during = list_dir(".");
  if (wftest::unnamed_files()) {
    EXPECT_EQ(std::vector<std::string>{"result.txt"}, during);  // the new one has no name yet
  } else {
    ASSERT_EQ(2u, during.size());  // the new one under a temporary name
    // A position of 0 means the name starts with the prefix. The target is a prefix of its
    // temporary name and so sorts first, which leaves the temporary one at index 1.
    EXPECT_EQ(0u, during[1].find("result.txt.wfmerge-")) << during[1];
  }
  out.commit(kOutputFileAt);
  EXPECT_EQ("new\n", read_file("result.txt"));
  EXPECT_EQ(std::vector<std::string>{"result.txt"}, list_dir("."));
}

TEST(OutputFile, UncommittedFileIsRemovedAndTheEarlierOneKept) {
  wftest::TempDir dir;
  write_file("result.txt", "earlier\n");
  const std::string report = report_of([] {
    OutputFile out("result.txt", kOutputFileAt);
    // At 16 bytes a record with its line feed this comes to 1,600,000 bytes, so the failure
    // strikes a file with much already emitted.
    for (int i = 0; i < 100000; ++i) out.emit_record("some new record", kOutputFileAt);
    // The failed open throws while out is still alive and uncommitted, so unwinding destroys it,
    // and that has to clear away the new file. Place 111 shows that the report comes from this
    // open and not from the output.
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
  // Static storage keeps these bytes in place beyond the life of each sink given their address.
  // The line feeds are part of the text, since emit_constant writes bytes as they are while
  // emit_record adds its own.
  static const std::string kZeros = [] {
    std::string s;
    for (int i = 0; i < 3; ++i) s += "  +0.0000000000  +0.0000000000\n";
    return s;
  }();
  // A count of 7 gives 7 repeated records, then 7 rounds of three constant ones and an "x", 35 in
  // all. For 300000 the remainder by 5000 is 0, so that case tests one long repeat alone, and 0
  // must write nothing.
  for (std::int64_t count : {0, 1, 2, 7, 300000}) {
    const std::string a = wftest::written_by([&](RecordSink& out) {
      out.emit_repeated("  +0.0000000000  +0.0000000000", count, kOutputFileAt);
      for (std::int64_t i = 0; i < count % 5000; ++i) {
        out.emit_constant(kZeros.data(), kZeros.size(), kOutputFileAt);
        out.emit_record("x", kOutputFileAt);
      }
    });
    // The same records one by one, as the reference.
    const std::string b = wftest::written_by([&](RecordSink& out) {
      for (std::int64_t i = 0; i < count; ++i)
        out.emit_record("  +0.0000000000  +0.0000000000", kOutputFileAt);
      for (std::int64_t i = 0; i < count % 5000; ++i) {
        for (int k = 0; k < 3; ++k)
          out.emit_record("  +0.0000000000  +0.0000000000", kOutputFileAt);
        out.emit_record("x", kOutputFileAt);
      }
    });
    ASSERT_EQ(b, a) << count;
  }
}

}  // namespace
