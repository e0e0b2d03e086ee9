// Faults on the output side: they are reported once every block has been
// read, after the console lines that the program's order prints before it
// opens its output, and never make the merge run a second time. A block's
// own fault still comes first. Also: the space of the merged file reserved
// before it is written, links resolved by the system, and files that a
// sticky directory does not let the user replace.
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
#include <string>
#include <thread>
#include <vector>

#include "generator.h"
#include "support/examples.h"
#include "support/run_program.h"
#include "support/small_file_system.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using wftest::example;
using wftest::kEarlier;
using wftest::list_dir;
using wftest::read_file;
using wftest::RunOptions;
using wftest::write_file;

bool sequential() {
  return wftest::sequential_run();
}

void no_temporary_file(const std::string& dir) {
  EXPECT_TRUE(wftest::temporaries(dir).empty());
}

// What a successful merge of the two example blocks prints, less the banner.
std::string console_before_the_banner(const std::vector<std::string>& args) {
  wftest::TempDir ref;
  write_file("b1.mat", example("block1.mat"));
  write_file("b2.mat", example("block2.mat"));
  const auto r = wftest::run_program(WFMERGE_BINARY, args, ref.path());
  EXPECT_EQ(0, r.status) << r.err;
  return r.out.substr(0, r.out.rfind("\n\n GAME OVER") + 1);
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

using wftest::SmallFileSystem;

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
  if (sequential()) {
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
            r->err.find(sequential() ? "umatrix:153: Error allocating"
                                     : "output file \"wann_u.mat\": write failed: File too large"))
      << r->err;
  no_temporary_file(".");
}

// A link to standard output is written through, in place.
TEST(OutputFaults, LinkToStandardOutputIsWrittenInPlace) {
  wftest::TempDir dir;
  write_file("b1.mat", example("block1.mat"));
  const auto plain = wftest::run_program(WFMERGE_BINARY, {"U", "b1.mat"}, dir.path());
  const std::string merged = read_file("wann_u.mat");
  fs::remove("wann_u.mat");
  fs::create_symlink("/dev/stdout", "wann_u.mat");
  int fds[2];
  ASSERT_EQ(0, ::pipe(fds));
  RunOptions opt;
  opt.stdout_mode = RunOptions::Stdout::Given;
  opt.stdout_fd = fds[1];
  const auto r = wftest::run_program(WFMERGE_BINARY, {"U", "b1.mat"}, dir.path(), opt);
  ::close(fds[1]);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
    out.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  EXPECT_EQ(0, r.status) << r.err;
  const std::size_t writing = plain.out.find(" Writing wann_u.mat\n") + 20;
  EXPECT_EQ(plain.out.substr(0, writing) + merged + plain.out.substr(writing), out);
  EXPECT_TRUE(fs::is_symlink("wann_u.mat"));
}

// Runs `body` with fs.protected_symlinks set to 1, when the tests may set it.
bool with_protected_symlinks(const std::function<void()>& body) {
  const char* knob = "/proc/sys/fs/protected_symlinks";
  const std::string before = read_file(knob);
  {
    std::ofstream set(knob);
    set << "1\n";
    if (!set.flush()) return false;
  }
  if (read_file(knob) != "1\n") return false;
  body();
  std::ofstream(knob) << before;
  return true;
}

// In a sticky, world-writable directory a link of another user is not
// followed, as writing through it would not be: the system's own walk
// refuses it, and the file it points to is left alone.
TEST(OutputFaults, ProtectedLinkInAStickyDirectory) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a link of another user";
  // The setting is the machine's: one run of this test at a time. Both
  // passes open the output the same way, so the streamed run suffices.
  if (sequential()) GTEST_SKIP() << "run once, on the streamed path";
  wftest::TempDir dir;
  write_file("b1.mat", example("block1.mat"));
  write_file("victim.mat", kEarlier);
  fs::create_directory("shared");
  ::chmod("shared", 01777);
  fs::create_symlink(dir.path() + "/victim.mat", "shared/wann_u.mat");
  ASSERT_EQ(0, ::lchown("shared/wann_u.mat", 65534, 65534));
  const bool set = with_protected_symlinks([&] {
    const auto r =
        wftest::run_program(WFMERGE_BINARY, {"U", dir.path() + "/b1.mat"}, dir.path() + "/shared");
    EXPECT_EQ(2, r.status);
    EXPECT_EQ(
        "wfmerge: umatrix:185: output file \"wann_u.mat\": cannot open for writing: Permission "
        "denied\n",
        r.err);
  });
  if (!set) GTEST_SKIP() << "fs.protected_symlinks cannot be set here";
  EXPECT_EQ(kEarlier, read_file("victim.mat"));
  EXPECT_EQ(std::vector<std::string>{"wann_u.mat"}, list_dir("shared"));
}

// A file of another user in a sticky directory can be written but not
// replaced: refused before the blocks are read a second time, with why.
TEST(OutputFaults, FileOfAnotherUserInAStickyDirectory) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  wftest::TempDir dir;
  ::chmod(".", 01777);
  write_file("b1.mat", example("block1.mat"));
  write_file("wann_u.mat", kEarlier);
  ::chmod("wann_u.mat", 0666);
  RunOptions opt;
  opt.unprivileged = true;
  const auto r = wftest::run_program(WFMERGE_BINARY, {"U", "b1.mat"}, dir.path(), opt);
  EXPECT_EQ(2, r.status);
  EXPECT_EQ(
      "wfmerge: umatrix:185: output file \"wann_u.mat\": cannot be replaced: it belongs to "
      "another user, and in its directory \".\", which is sticky, only the file's owner may "
      "replace it; remove it (as its owner) or merge in another directory\n",
      r.err);
  EXPECT_NE(std::string::npos, r.out.find("Final # of kpoints")) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("Reading")) << r.out;
  EXPECT_EQ(kEarlier, read_file("wann_u.mat"));
  no_temporary_file(".");
  ::chmod(".", 0700);
}

}  // namespace
