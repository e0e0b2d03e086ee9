// Output that cannot be written: a full file system, a file-size limit, a
// write that fails part way, a FIFO whose reader leaves. The report names
// the file and the cause, the earlier file stays, and no temporary file is
// left.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/fatal.h"
#include "generator.h"
#include "support/examples.h"
#include "support/hardening.h"
#include "support/run_program.h"
#include "support/small_file_system.h"
#include "support/temp_dir.h"

namespace {

// What a successful merge of the two example blocks prints, less the banner.
std::string console_before_the_banner(const std::vector<std::string>& args) {
  wftest::TempDir ref;
  write_file("b1.mat", example("block1.mat"));
  write_file("b2.mat", example("block2.mat"));
  const auto r = wftest::run_program(WFMERGE_BINARY, args, ref.path());
  EXPECT_EQ(0, r.status) << r.err;
  return r.out.substr(0, r.out.rfind("\n\n GAME OVER") + 1);
}

// Runs the program, killing it if it has not ended within `seconds`; nullopt
// then.
std::optional<wftest::RunResult> run_within(double seconds, const std::vector<std::string>& args,
                                            const std::string& dir, const RunOptions& opt = {}) {
  const auto started = wftest::start_program(WFMERGE_BINARY, args, dir, opt);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!wftest::has_ended(started) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const bool ended = wftest::has_ended(started);
  if (!ended) ::kill(started.pid, SIGKILL);
  auto r = wftest::finish_program(started);
  if (!ended) return std::nullopt;
  return r;
}

// The output alone at fault: every console line up to "Writing", then the
// output's report. With a block at fault too, the block's report comes
// first, where the program's order meets it.
TEST(OutputFaults, OutputAloneAndBlockFirst) {
  const std::vector<std::string> args = {"U", "b1.mat", "b2.mat"};
  const std::string console = console_before_the_banner(args);
  wftest::TempDir dir;
  write_file("b1.mat", example("block1.mat"));
  write_file("b2.mat", example("block2.mat"));
  fs::create_directory("wann_u.mat");
  const auto alone = wftest::run_program(WFMERGE_BINARY, args, dir.path());
  EXPECT_EQ(2, alone.status);
  EXPECT_EQ(console, alone.out);
  EXPECT_EQ(
      "wfmerge: umatrix:185: output file \"wann_u.mat\": cannot open for writing: Is a "
      "directory\n",
      alone.err);

  const std::string b2 = example("block2.mat");
  write_file("b2.mat", b2.substr(0, b2.size() / 2));  // cut inside its records
  const auto both = wftest::run_program(WFMERGE_BINARY, args, dir.path());
  EXPECT_EQ(2, both.status);
  EXPECT_EQ(std::string::npos, both.out.find("Writing")) << both.out;
  EXPECT_EQ(0u, both.err.find("wfmerge: umatrix:1")) << both.err;
  EXPECT_NE(std::string::npos, both.err.find("file \"b2.mat\"")) << both.err;
  EXPECT_EQ(std::string::npos, both.err.find("output file")) << both.err;
  EXPECT_TRUE(fs::is_directory("wann_u.mat"));
}

// A FIFO whose reader leaves after 1000 bytes: the write fails, and the run
// ends with its report instead of opening the FIFO again and waiting for a
// reader that never comes.
TEST(OutputFaults, FifoWhoseReaderLeaves) {
  wftest::TempDir dir;
  std::vector<std::string> args = {"U"};
  write_file("b1.mat", example("block1.mat"));
  for (int b = 0; b < 300; ++b) args.push_back("b1.mat");
  ASSERT_EQ(0, ::mkfifo("wann_u.mat", 0644));
  std::thread reader([] {
    const int fd = ::open("wann_u.mat", O_RDONLY);
    char buf[1000];
    for (std::size_t got = 0; fd >= 0 && got < sizeof buf;) {
      const ssize_t n = ::read(fd, buf, sizeof buf - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    if (fd >= 0) ::close(fd);
  });
  const auto started = wftest::start_program(WFMERGE_BINARY, args, dir.path());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!wftest::has_ended(started) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const bool ended = wftest::has_ended(started);
  if (!ended) {
    ::kill(started.pid, SIGKILL);
    // The reader waits for a writer no more: give it one.
    const int unblock = ::open("wann_u.mat", O_WRONLY | O_NONBLOCK);
    if (unblock >= 0) ::close(unblock);
  }
  const auto r = wftest::finish_program(started);
  reader.join();
  ASSERT_TRUE(ended) << "the merge hung on its output";
  EXPECT_EQ(2, r.status);
  EXPECT_NE(std::string::npos, r.err.find("output file \"wann_u.mat\": write failed: Broken pipe"))
      << r.err;
  EXPECT_NE(std::string::npos, r.out.find(" Writing wann_u.mat\n")) << r.out;
  EXPECT_TRUE(fs::is_fifo("wann_u.mat"));
}

// A merge larger than its file system fails at once, before it writes, with
// the system's reason, and leaves no temporary file; an earlier file stays.
TEST(OutputFaults, MergeLargerThanTheFileSystem) {
  wftest::TempDir dir;
  for (int b = 1; b <= 4; ++b)
    wfbench::write_block("block" + std::to_string(b) + ".mat", wfbench::make_block(5, b, 100, 20));
  const SmallFileSystem small(dir.path() + "/small");
  if (!small.mounted()) GTEST_SKIP() << "no file system can be mounted here";
  write_file("small/wann_u.mat", kEarlier);
  std::vector<std::string> args = {"U"};
  for (int b = 1; b <= 4; ++b) args.push_back(dir.path() + "/block" + std::to_string(b) + ".mat");
  const auto start = std::chrono::steady_clock::now();
  const auto r = wftest::run_program(WFMERGE_BINARY, args, dir.path() + "/small");
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(2, r.status);
  EXPECT_EQ(
      "wfmerge: umatrix:185: output file \"wann_u.mat\": cannot reserve 99200996 bytes for it: "
      "No space left on device\n",
      r.err);
  EXPECT_LT(seconds, 20.0);
  EXPECT_EQ(kEarlier, read_file("small/wann_u.mat"));
  EXPECT_EQ(std::vector<std::string>{"wann_u.mat"}, list_dir("small"));
}

// Blocks that ask for a merged file of 310 GB: refused before a byte of it
// is written (the sequential order cannot even hold it in memory).
TEST(OutputFaults, HugeMergeRefusedBeforeWriting) {
  wftest::TempDir dir;
  const SmallFileSystem small(dir.path() + "/small");
  if (!small.mounted()) GTEST_SKIP() << "no file system can be mounted here";
  write_file("small/first.mat", "h\n 0 100000 100000\n");
  write_file("small/last.mat",
             "h\n 1 1 1\n\n   0.0000000000  +0.0000000000  +0.0000000000\n   1.0000000000  "
             "+0.0000000000\n");
  const auto r =
      wftest::run_program(WFMERGE_BINARY, {"U", "first.mat", "last.mat"}, dir.path() + "/small");
  EXPECT_EQ(2, r.status);
  if (wftest::sequential_run()) {
    EXPECT_NE(std::string::npos, r.err.find("umatrix:153: Error allocating")) << r.err;
  } else {
    // After the warning that block 1 has fewer k-points than the last.
    EXPECT_NE(std::string::npos,
              r.err.find("\nwfmerge: umatrix:185: output file \"wann_u.mat\": cannot reserve "
                         "310006200134 bytes for it: No space left on device\n"))
        << r.err;
  }
  EXPECT_EQ((std::vector<std::string>{"first.mat", "last.mat"}), list_dir("small"));
}

// Once a file-size limit stops the output, the rest of a huge merge (here
// 10^16 zero elements) is not produced only to be dropped: the run ends as
// soon as the blocks are read.
TEST(OutputFaults, FileSizeLimitBeforeAHugeRunOfZeros) {
  wftest::TempDir dir;
  write_file("first.mat", "h\n 0 100000000 100000000\n");
  write_file("last.mat",
             "h\n 1 1 1\n\n   0.0000000000  +0.0000000000  +0.0000000000\n   1.0000000000  "
             "+0.0000000000\n");
  RunOptions opt;
  opt.file_size = 1 << 20;
  const auto r = run_within(60, {"U", "first.mat", "last.mat"}, dir.path(), opt);
  ASSERT_TRUE(r.has_value()) << "the merge went on producing what it could not write";
  EXPECT_EQ(2, r->status);
  EXPECT_NE(std::string::npos,
            r->err.find(wftest::sequential_run()
                            ? "umatrix:153: Error allocating"
                            : "output file \"wann_u.mat\": write failed: File too large"))
      << r->err;
  EXPECT_TRUE(wftest::temporaries(".").empty());
}

// A centres run that fails while completing its file never shows the banner,
// and names the statement whose record could not be written (a centre's).
TEST(OutputFaults, CentresFailingAtItsEnd) {
  wftest::TempDir dir;
  write_file("b1.xyz", example("block1.xyz"));
  write_file("wann_centres.xyz", kEarlier);
  RunOptions opt;
  opt.env = {std::string("LD_PRELOAD=") + FAIL_WRITE_SHIM, "FAIL_WRITE_AFTER=100",
             "ASAN_OPTIONS=allocator_may_return_null=1:verify_asan_link_order=0"};
  const auto r = wftest::run_program(WFMERGE_BINARY, {"centres", "b1.xyz"}, dir.path(), opt);
  EXPECT_EQ(2, r.status);
  EXPECT_EQ(
      "wfmerge: centres:114: output file \"wann_centres.xyz\": write failed: No space left on "
      "device\n",
      r.err);
  EXPECT_EQ(std::string::npos, r.out.find("GAME OVER")) << r.out;
  EXPECT_EQ(kEarlier, read_file("wann_centres.xyz"));
  EXPECT_EQ((std::vector<std::string>{"b1.xyz", "wann_centres.xyz"}), list_dir("."));
}

// A full file system and a file-size limit met in the last bytes of the
// merged file, where the two paths have gathered different records: both
// name the statement of the record that could not be written, alike.
TEST(OutputFaults, BothPathsReportAFaultAtTheEndAlike) {
  wftest::TempDir dir;
  wfbench::write_hr_block("h1.dat", 3, 1, 10, 50);
  wfbench::write_hr_block("h2.dat", 3, 2, 10, 50);
  wfbench::write_block("d1.mat", wfbench::make_dis_block(3, 1, 20, 16, 20));
  wfbench::write_block("d2.mat", wfbench::make_dis_block(3, 2, 20, 16, 20));
  struct Mode {
    std::vector<std::string> args;
    std::string output, element;
  };
  for (const Mode& m : {Mode{{"hr", "h1.dat", "h2.dat"}, "wann_hr.dat", "hamiltonian:253"},
                        Mode{{"U_dis", "d1.mat", "d2.mat"}, "wann_u_dis.mat", "umatrix:191"}}) {
    ASSERT_EQ(0, wftest::run_program(WFMERGE_BINARY, m.args, dir.path()).status);
    const auto size = static_cast<long long>(fs::file_size(m.output));
    for (const long long left : {1LL, 40LL, 70000LL}) {
      for (const bool limit : {false, true}) {
        SCOPED_TRACE(m.args[0] + (limit ? ": a size limit " : ": a full disk ") +
                     std::to_string(left) + " bytes before the end");
        write_file(m.output, kEarlier);
        std::string reports[2];
        for (const int sequential : {0, 1}) {
          RunOptions opt;
          opt.env = {"WFMERGE_SEQUENTIAL=" + std::to_string(sequential)};
          if (limit) {
            opt.file_size = size - left;
          } else {
            opt.env.insert(opt.env.end(),
                           {std::string("LD_PRELOAD=") + FAIL_WRITE_SHIM,
                            "FAIL_WRITE_AFTER=" + std::to_string(size - left),
                            "ASAN_OPTIONS=allocator_may_return_null=1:verify_asan_link_order=0"});
          }
          const auto r = wftest::run_program(WFMERGE_BINARY, m.args, dir.path(), opt);
          EXPECT_EQ(2, r.status);
          reports[sequential] = r.err;
        }
        EXPECT_EQ(reports[0], reports[1]);
        EXPECT_EQ("wfmerge: " + m.element + ": output file \"" + m.output + "\": write failed: " +
                      (limit ? "File too large" : "No space left on device") + "\n",
                  reports[0]);
        EXPECT_EQ(kEarlier, read_file(m.output));
        EXPECT_TRUE(wftest::temporaries(".").empty());
      }
    }
  }
}

// Under a file-size limit the write fails and is reported like a full disk.
TEST(OutputFaults, FileSizeLimit) {
  wftest::TempDir dir;
  wftest::make_medium_blocks();
  write_file("wann_u.mat", kEarlier);
  RunOptions opt;
  opt.file_size = 10000 * 1024;  // as `ulimit -f 10000`
  const auto r = wftest::run_program(WFMERGE_BINARY, wftest::medium_args(), dir.path(), opt);
  EXPECT_EQ(2, r.status);
  EXPECT_NE(std::string::npos,
            r.err.find("output file \"wann_u.mat\": write failed: File too large"))
      << r.err;
  EXPECT_EQ(kEarlier, read_file("wann_u.mat"));
  EXPECT_TRUE(wftest::temporaries(".").empty());
}

TEST(OutputFaults, WriteFailingPartWayKeepsTheEarlierFile) {
  wftest::TempDir dir;
  wftest::make_medium_blocks();
  write_file("wann_u.mat", kEarlier);
  const auto before = list_dir(".");
  RunOptions opt;
  opt.env = {std::string("LD_PRELOAD=") + FAIL_WRITE_SHIM, "FAIL_WRITE_AFTER=5000000",
             "ASAN_OPTIONS=allocator_may_return_null=1:verify_asan_link_order=0"};
  const auto r = wftest::run_program(WFMERGE_BINARY, wftest::medium_args(), dir.path(), opt);
  EXPECT_EQ(2, r.status);
  EXPECT_NE(std::string::npos,
            r.err.find("output file \"wann_u.mat\": write failed: No space left on device"))
      << r.err;
  EXPECT_NE(std::string::npos, r.err.find("wfmerge: umatrix:19")) << r.err;
  EXPECT_EQ(kEarlier, read_file("wann_u.mat"));
  EXPECT_EQ(before, list_dir("."));  // no temporary file left
  EXPECT_EQ(std::string::npos, r.out.find("GAME OVER"));
}

}  // namespace
