// The skeleton that every merge runs, with a merge of its own: the order of
// the steps and console lines, the choice of pass 2 and what a fault of a
// block leads to, and the merged file's life (opened, committed or left
// alone).
#include "passes/merge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/fatal.h"
#include "console/run_summary.h"
#include "files/output_file.h"
#include "passes/streamed_pass.h"
#include "records/free_format.h"
#include "support/temp_dir.h"

namespace {

using namespace wfmerge;

constexpr Where kAt{"test", 1};

// What the streamed pass of the merge does.
enum class Streams { kWrites, kFaults, kAbandons, kChanges };

// A merge that writes "streamed" or "sequential" as its file, tells the
// console what is asked of it, and meets what `streams` says.
class Fake final : public Merge {
 public:
  Fake(Streams streams, bool check_finds) : streams_(streams), check_finds_(check_finds) {}

  Places places() const override { return {{"fake", 1}, {"fake", 2}, {"fake", 3}}; }
  void first_pass(std::span<const std::string> names, RecordSink& con, MergedFile&) override {
    for (const std::string& n : names) con.emit_record("pass 1 " + n, kAt);
  }
  void summarise(RunSummary& summary) const override { summary.totals = {{"blocks", 2}}; }
  void warn_after_first_pass(Warnings&, const std::string&) const override {}
  void after_first_pass(RecordSink& con) const override { con.emit_record("totals", kAt); }
  Sizes sizes() const override { return {100, 1000, 9}; }
  void stream(OutputFile& out, Progress&, Warnings&) override {
    out.emit_record("streamed", kAt);
    if (streams_ == Streams::kFaults) throw FatalError(kAt, "file \"b2\"", 3, "bad value");
    if (streams_ == Streams::kAbandons) throw StreamAbandoned{};
    if (streams_ == Streams::kChanges)
      throw BlockChanged{1, FileChanged(kAt, "file \"b2\"", 0, "the file changed")};
  }
  void check_blocks(Progress&) override {
    if (check_finds_) throw BlockFault{1, true, FatalError(kAt, "file \"b2\"", 3, "bad value")};
  }
  void read_blocks(RecordSink& con, Progress&, Warnings&) override {
    con.emit_record("read in order", kAt);
  }
  void write_merged(RecordSink& out) override { out.emit_record("sequential", kAt); }
  void reading_lines(RecordSink& con, std::size_t count, bool next_name) const override {
    con.emit_record("reading lines " + std::to_string(count) + (next_name ? " and a name" : ""),
                    kAt);
  }
  void after_reading_lines(RecordSink& con) const override { con.emit_record("totals again", kAt); }

 private:
  Streams streams_;
  bool check_finds_;
};

struct Ran {
  std::string console;  // its lines, joined by "|"
  std::string report;   // the failure, or empty
  std::string merged;   // the merged file, or "(earlier)"
  std::string pass;     // as the summary says
};

Ran run(Streams streams, bool check_finds, bool sequential = false) {
  wftest::TempDir dir;
  wftest::write_file("merged.txt", "(earlier)\n");
  Ran ran;
  RunSummary summary;
  {
    OutputFile console("console.txt", kAt);
    Progress progress(-1, false);
    OutputOptions options;
    options.sequential = sequential;
    options.summary = &summary;
    Fake merge(streams, check_finds);
    const std::string names[] = {"b1", "b2"};
    try {
      run_merge(merge, {"merged.txt", names, console, progress, -1, options});
    } catch (const FatalError& e) {
      ran.report = e.report();
    }
    console.commit(kAt);
  }
  for (const std::string& line : wftest::lines_of(wftest::read_file("console.txt")))
    ran.console += (ran.console.empty() ? "" : "|") + line;
  ran.merged = wftest::read_file("merged.txt");
  ran.merged.pop_back();
  ran.pass = summary.pass;
  return ran;
}

TEST(RunMerge, StreamedWritesTheSequentialPassesLinesAndCommits) {
  const Ran r = run(Streams::kWrites, false);
  EXPECT_EQ("", r.report);
  EXPECT_EQ("pass 1 b1|pass 1 b2|totals|reading lines 2|totals again| Writing merged.txt",
            r.console);
  EXPECT_EQ("streamed", r.merged);
  EXPECT_EQ("streamed", r.pass);
}

TEST(RunMerge, FaultOfABlockIsCheckedAndReportedAfterItsLines) {
  const Ran r = run(Streams::kFaults, true);
  EXPECT_EQ("wfmerge: test:1: file \"b2\", record 3: bad value\n", r.report);
  EXPECT_EQ("pass 1 b1|pass 1 b2|totals|reading lines 1 and a name", r.console);
  EXPECT_EQ("(earlier)", r.merged);
}

TEST(RunMerge, WithoutAFaultTheSequentialPassReadsAndWrites) {
  for (const Streams streams : {Streams::kFaults, Streams::kAbandons}) {
    const Ran r = run(streams, false);
    EXPECT_EQ("", r.report);
    EXPECT_EQ("pass 1 b1|pass 1 b2|totals|read in order|totals again| Writing merged.txt",
              r.console);
    EXPECT_EQ("sequential", r.merged);
    EXPECT_EQ("sequential", r.pass);
  }
  // Asked for, it runs without a streamed try.
  const Ran asked = run(Streams::kFaults, true, true);
  EXPECT_EQ("", asked.report);
  EXPECT_EQ("sequential", asked.merged);
}

TEST(RunMerge, ChangedBlockEndsTheRunAfterItsLines) {
  const Ran r = run(Streams::kChanges, false);
  EXPECT_EQ("wfmerge: test:1: file \"b2\": the file changed\n", r.report);
  EXPECT_EQ("pass 1 b1|pass 1 b2|totals|reading lines 2", r.console);
  EXPECT_EQ("(earlier)", r.merged);
}

TEST(MergeHelpers, RecordsABlockCanHold) {
  // Each record takes its line feed, the file's last may lack one.
  EXPECT_TRUE(can_hold(10, 0, 11));
  EXPECT_FALSE(can_hold(10, 0, 12));
  EXPECT_TRUE(can_hold(10, 4, 7));
  EXPECT_FALSE(can_hold(10, 4, 8));
  EXPECT_TRUE(can_hold(10, 20, 1));  // past the end: the last record, without its line feed
  EXPECT_FALSE(can_hold(1000, 0, RecordCount{1} << 100));
}

TEST(MergeHelpers, DescribableSizes) {
  EXPECT_NO_THROW(check_describable(std::int64_t{1} << 30, 1 << 29));
  EXPECT_NO_THROW(check_describable(std::int64_t{1} << 62, 0));  // no point: nothing
  EXPECT_THROW(check_describable(std::int64_t{1} << 60, 1), FatalError);
  EXPECT_THROW(check_describable(std::int64_t{1} << 40, 1 << 20), FatalError);
}

}  // namespace
