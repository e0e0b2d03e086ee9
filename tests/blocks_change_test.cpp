// Blocks that change while the run reads them: rewritten in place between
// or during the passes, after their last read, or touched so that only
// their change time moves. The run reports the file and what changed, and
// replaces nothing. Each run is stopped at an exact call
// (support/watch_calls.cpp) where the world changes, never timed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>
#include <sstream>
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

// A file last written long ago, so that a rewrite shows in its
// modification time however soon it comes.
void age(const std::string& path) {
  const timespec old[2] = {{1600000000, 0}, {1600000000, 0}};
  ASSERT_EQ(0, ::utimensat(AT_FDCWD, path.c_str(), old, 0)) << path;
}

// Changes one digit of `path` in place, at or after byte `from`: its size
// stays, its records read as well as before.
void rewrite_a_digit(const std::string& path, std::size_t from) {
  std::string text = read_file(path);
  std::size_t at = text.find_first_of("123456789", from);
  ASSERT_NE(std::string::npos, at);
  const char digit = text[at] == '9' ? '1' : static_cast<char>(text[at] + 1);
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(1, ::pwrite(fd, &digit, 1, static_cast<off_t>(at)));
  ::close(fd);
}

// The console lines of a run up to (not including) `line`, the first after
// pass 2 has begun.
std::string console_up_to(const std::string& console, const std::string& line) {
  const std::size_t at = console.find(line, console.find(" Reading "));
  EXPECT_NE(std::string::npos, at) << console;
  return console.substr(0, at);
}

struct Rewrite {
  const char* name;
  const char* mode;
  std::vector<std::string> blocks;
  std::string pause;  // where the rewrite happens
  std::string changed;
  std::size_t from;       // the digit changed lies at or after this byte
  std::string rewritten;  // or the whole file, rewritten in place, if given
  const char* stop_line;  // the console's last line is the one before this
  const char* report;
};

// The same bytes at the same place, so that only the times tell.
void rewrite_in_place(const std::string& path, const std::string& from, const std::string& to) {
  std::string text = read_file(path);
  const std::size_t at = text.find(from);
  ASSERT_NE(std::string::npos, at) << path;
  ASSERT_EQ(from.size(), to.size());
  text.replace(at, from.size(), to);
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(static_cast<ssize_t>(text.size()), ::pwrite(fd, text.data(), text.size(), 0));
  ::close(fd);
}

// A block file rewritten between the two passes must not place data by
// counts the merge was not sized for. Standard output is a one-page pipe
// filled so far that the merge blocks on its second size line, after pass 1;
// the file is rewritten while it waits.
TEST(BlocksThatChange, BlockFileThatChangesBetweenThePasses) {
  wftest::TempDir dir;
  write_file("changing.mat", "first\n 1 1 1\n");
  write_file("wann_u.mat", kEarlier);
  // Where the second size line begins in the console output.
  const auto plain = wftest::run_program(WFMERGE_BINARY, {"U", "changing.mat"}, dir.path());
  const std::size_t room = plain.out.find(" Final # of kpoints");
  ASSERT_NE(std::string::npos, room) << plain.out;
  write_file("changing.mat", "first\n 1 1 1\n");

  auto held =
      wftest::start_with_console_room(WFMERGE_BINARY, {"U", "changing.mat"}, dir.path(), room);
  ASSERT_TRUE(wftest::wait_until_console_full(held)) << "the merge never reached its size lines";
  write_file("changing.mat", "second\n 1 3 3\n");
  const auto r = wftest::drain_and_finish(held);
  EXPECT_EQ(2, r.status);
  EXPECT_EQ(plain.out.substr(0, plain.out.find(" Reading")) + " Reading changing.mat\n", r.out);
  EXPECT_EQ(
      "wfmerge: umatrix:161: file \"changing.mat\": the file changed during the merge: its counts "
      "record now holds 1 3 3, where it held 1 1 1\n",
      r.err);
  EXPECT_EQ(kEarlier, read_file("wann_u.mat"));
  EXPECT_EQ((std::vector<std::string>{"changing.mat", "wann_u.mat"}), list_dir("."));
}

// A block rewritten in place, size and counts unchanged, between the passes
// or during the second: the run ends with the report, whichever path it
// takes, and nothing is written.
TEST(BlocksThatChange, RewrittenInPlaceIsReported) {
  // Its first centre, with commas, is left for pass 2 to read.
  const std::string b2xyz = "5\nc\nX,1,2,3\nX 4 5 6\nSi 0 0 0\nO 1 1 1\nFe 2 2 2\n";
  const Rewrite cases[] = {
      {"U, between the passes",
       "U",
       {"b1.mat", "b2.mat", "b3.mat"},
       "open:b2.mat:2",
       "b2.mat",
       200,
       "",
       " Reading b3.mat",
       "wfmerge: umatrix:177: file \"b2.mat\": the file changed during the merge: it was written "
       "to (its modification time is new, its size is the same)\n"},
      {"U, during the second pass",
       "U",
       {"big1.mat", "big2.mat"},
       "read:big2.mat:2:2",
       "big2.mat",
       3 << 20,
       "",
       " Final # of bands",
       "wfmerge: umatrix:177: file \"big2.mat\": the file changed during the merge: it was "
       "written to (its modification time is new, its size is the same)\n"},
      {"centres, between the passes: an atom now first",
       "centres",
       {"b1.xyz", "b2.xyz", "b3.xyz"},
       "open:b2.xyz:2",
       "b2.xyz",
       0,
       "5\nc\nSi 9 9 9\nX 1 2 3\nX 4 5 6\nO 1 1 1\nFe 2 2 2\n",
       " Reading b3.xyz",
       "wfmerge: centres:104: file \"b2.xyz\": the file changed during the merge: it was written "
       "to (its modification time is new, its size is the same)\n"},
      {"centres, the first block read again for its atoms",
       "centres",
       {"b1.xyz", "b3.xyz"},
       "open:b1.xyz:2",
       "b1.xyz",
       0,
       "",
       " Reading b3.xyz",
       "wfmerge: centres:104: file \"b1.xyz\": the file changed during the merge: it was written "
       "to (its modification time is new, its size is the same)\n"},
      {"hr, between the passes",
       "hr",
       {"h1.dat", "h2.dat", "h3.dat"},
       "open:h2.dat:2",
       "h2.dat",
       200,
       "",
       " Reading h3.dat",
       "wfmerge: hamiltonian:240: file \"h2.dat\": the file changed during the merge: it was "
       "written to (its modification time is new, its size is the same)\n"},
      {"hr, during the second pass",
       "hr",
       {"big1.dat", "big2.dat"},
       "read:big2.dat:2:2",
       "big2.dat",
       3 << 20,
       "",
       " Final # of WFs",
       "wfmerge: hamiltonian:240: file \"big2.dat\": the file changed during the merge: it was "
       "written to (its modification time is new, its size is the same)\n"},
      // b2.xyz leaves every later block to pass 2.
      {"centres, during the second pass",
       "centres",
       {"b2.xyz", "big.xyz"},
       "read:big.xyz:2:2",
       "big.xyz",
       1 << 20,
       "",
       " Writing",
       "wfmerge: centres:104: file \"big.xyz\": the file changed during the merge: it was "
       "written to (its modification time is new, its size is the same)\n"},
  };
  for (const Rewrite& c : cases) {
    SCOPED_TRACE(c.name);
    wftest::TempDir dir;
    const std::string mode = c.mode;
    const std::string output = mode == "U"    ? "wann_u.mat"
                               : mode == "hr" ? "wann_hr.dat"
                                              : "wann_centres.xyz";
    for (const std::string& b : c.blocks) {
      if (b == "big1.dat" || b == "big2.dat")
        wfbench::write_hr_block(b, 3, b == "big1.dat" ? 1 : 2, 20, 200);
      else if (b == "big1.mat" || b == "big2.mat")
        wfbench::write_block(b, wfbench::make_block(3, b == "big1.mat" ? 1 : 2, 100, 20));
      else if (b == "big.xyz")
        wfbench::write_xyz_block(b, 3, 2, 60000, 3);  // as many atoms as block1.xyz
      else if (b == "b2.xyz")
        write_file(b, b2xyz);
      else
        write_file(b, example(mode == "U"    ? "block1.mat"
                              : mode == "hr" ? "block1_hr.dat"
                                             : "block1.xyz"));
      age(b);
    }
    std::vector<std::string> args = {c.mode};
    args.insert(args.end(), c.blocks.begin(), c.blocks.end());
    // What an undisturbed run prints.
    const auto plain = wftest::run_program(WFMERGE_BINARY, args, dir.path());
    ASSERT_EQ(0, plain.status) << plain.err;
    write_file(output, kEarlier);
    const auto before = list_dir(".");
    const auto r = wftest::run_paused(WFMERGE_BINARY, args, dir.path(), c.pause, [&](pid_t) {
      if (c.rewritten.empty()) {
        rewrite_a_digit(c.changed, c.from);
      } else {
        const int fd = ::open(c.changed.c_str(), O_WRONLY);
        ASSERT_EQ(static_cast<ssize_t>(c.rewritten.size()),
                  ::pwrite(fd, c.rewritten.data(), c.rewritten.size(), 0));
        ::close(fd);
      }
    });
    ASSERT_TRUE(r.has_value()) << "the merge never reached " << c.pause;
    EXPECT_EQ(2, r->status);
    EXPECT_EQ(c.report, r->err);
    EXPECT_EQ(console_up_to(plain.out, c.stop_line), r->out);
    EXPECT_EQ(kEarlier, read_file(output));
    EXPECT_EQ(before, list_dir("."));
  }
}

// Blocks of centres only: every centre is written while pass 1 reads it,
// and no block file is opened again for its atoms. Block 1 rewritten in
// place (same size) once pass 1 has read it is reported, and the earlier
// file stays.
TEST(BlocksThatChange, CentresBlockRewrittenAfterItsLastRead) {
  wftest::TempDir dir;
  write_file("b1.xyz", "2\nfirst\nX 1 2 3\nX 4 5 6\n");
  write_file("b2.xyz", "1\nsecond\nX 7 8 9\n");
  write_file("wann_centres.xyz", kEarlier);
  const auto r = wftest::run_paused(
      WFMERGE_BINARY, {"centres", "b1.xyz", "b2.xyz"}, dir.path(), "open:b2.xyz:1",
      [](pid_t) { rewrite_in_place("b1.xyz", "X 4 5 6", "X 9 9 9"); });
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(2, r->status) << r->err;
  EXPECT_TRUE(contains(r->err, "file \"b1.xyz\": the file changed during the merge")) << r->err;
  EXPECT_EQ(kEarlier, read_file("wann_centres.xyz"));
  EXPECT_TRUE(temporaries(".").empty());
}

// The same for a later block of a merge with atoms, written in full by pass
// 1 and never read again: rewritten while the first block's atoms are read.
TEST(BlocksThatChange, CentresLaterBlockRewrittenWhileAtomsAreRead) {
  wftest::TempDir dir;
  write_file("b1.xyz", example("block1.xyz"));
  write_file("b2.xyz", example("block2.xyz"));
  write_file("wann_centres.xyz", kEarlier);
  const std::string text = read_file("b2.xyz");
  const std::string line = text.substr(text.find('\n', text.find('\n') + 1) + 1, 9);
  std::string changed = line;
  changed[changed.size() - 1] = changed.back() == '9' ? '8' : '9';
  const auto r = wftest::run_paused(WFMERGE_BINARY, {"centres", "b1.xyz", "b2.xyz"}, dir.path(),
                                    "open:b1.xyz:2",
                                    [&](pid_t) { rewrite_in_place("b2.xyz", line, changed); });
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(2, r->status) << r->err;
  EXPECT_TRUE(contains(r->err, "file \"b2.xyz\": the file changed during the merge")) << r->err;
  EXPECT_EQ(kEarlier, read_file("wann_centres.xyz"));
}

// A change of the change time alone is reported as just that, with no
// guess at its cause.
TEST(BlocksThatChange, ChangeTimeAloneIsReportedAsSuch) {
  wftest::TempDir dir;
  write_file("b1.mat", example("block1.mat"));
  write_file("b2.mat", example("block2.mat"));
  const auto r =
      wftest::run_paused(WFMERGE_BINARY, {"U", "b1.mat", "b2.mat"}, dir.path(), "open:b2.mat:2",
                         [](pid_t) { ASSERT_EQ(0, ::chmod("b2.mat", 0640)); });
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(2, r->status);
  EXPECT_TRUE(contains(r->err,
                       "file \"b2.mat\": the file changed during the merge: its change time is "
                       "new, with its size and modification time the same"))
      << r->err;
}

}  // namespace
