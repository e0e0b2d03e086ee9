// What the program promises where a hostile world meets it: blocks rewritten
// while they are read, descriptor limits, outputs that cannot be taken back,
// ACLs, SIGKILL at the commit, a file system too small, a console that
// closes after the commit, and the words of an identity report. Each runs
// on both paths (the suite runs again with WFMERGE_SEQUENTIAL=1).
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
using wftest::contains;
using wftest::example;
using wftest::kEarlier;
using wftest::list_dir;
using wftest::read_file;
using wftest::RunOptions;
using wftest::temporaries;
using wftest::write_file;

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

// ------------------------------------------------ a block rewritten while read

// Blocks of centres only: every centre is written while pass 1 reads it,
// and no block file is opened again for its atoms. Block 1 rewritten in
// place (same size) once pass 1 has read it is reported, and the earlier
// file stays.
TEST(Promises, CentresBlockRewrittenAfterItsLastRead) {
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
TEST(Promises, CentresLaterBlockRewrittenWhileAtomsAreRead) {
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
TEST(Promises, ChangeTimeAloneIsReportedAsSuch) {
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

// ------------------------------------------------ descriptors

// Descriptor limits that leave little or nothing for the blocks: a merge
// or one report line, never a crash. A limit above the soft one is taken.
TEST(Promises, DescriptorLimitsEndInAMergeOrAReport) {
  wftest::TempDir dir;
  write_file("b1.mat", example("block1.mat"));
  write_file("b2.mat", example("block2.mat"));
  const auto plain = wftest::run_program(WFMERGE_BINARY, {"U", "b1.mat", "b2.mat"}, dir.path());
  ASSERT_EQ(0, plain.status) << plain.err;
  const std::string merged = read_file("wann_u.mat");
  struct Limit {
    long long soft, hard;
    int inherited;
  };
  for (const Limit& l : {Limit{4, 4, 0}, Limit{5, 5, 0}, Limit{6, 6, 0}, Limit{24, 4096, 17},
                         Limit{1024, 8192, 1017}}) {
    SCOPED_TRACE(std::to_string(l.soft) + "/" + std::to_string(l.hard) + " with " +
                 std::to_string(l.inherited) + " inherited");
#if defined(WFMERGE_SANITIZED)
    // The sanitizers' own checks need descriptors of their own: under the
    // tightest limits they, not the program, fail.
    if (l.soft < 8) continue;
#endif
    write_file("wann_u.mat", kEarlier);
    RunOptions opt;
    opt.open_files = l.soft;
    opt.open_files_hard = l.hard;
    opt.inherited = l.inherited;
    const auto r = wftest::run_program(WFMERGE_BINARY, {"U", "b1.mat", "b2.mat"}, dir.path(), opt);
    ASSERT_TRUE(r.status == 0 || r.status == 2) << r.status << ": " << r.err;
    EXPECT_FALSE(contains(r.err, "signal")) << r.err;
    if (r.status == 0) {
      EXPECT_EQ(merged, read_file("wann_u.mat"));
    } else {
      EXPECT_TRUE(contains(r.err, "Too many open files")) << r.err;
      EXPECT_EQ(kEarlier, read_file("wann_u.mat"));
    }
    // Where the hard limit leaves room, the merge streams as without one.
    if (l.hard > 64) {
      EXPECT_EQ(plain.err, r.err);
    }
  }
}

// A crash is named as one, not as an interruption, and still takes back
// what the run made.
TEST(Promises, CrashIsNotReportedAsAnInterruption) {
#if defined(WFMERGE_SANITIZED)
  GTEST_SKIP() << "a sanitizer reports faults of the program itself";
#endif
  wftest::TempDir dir;
  write_file("b1.mat", example("block1.mat"));
  write_file("wann_u.mat", kEarlier);
  // A real fault of the process where it would otherwise pause: once the
  // merged file exists (a named temporary file is registered for removal
  // right after its creation; a file without a name needs none).
  const std::string at = wftest::unnamed_files() ? "create:1" : "read:b1.mat:2:1";
  const auto r = wftest::run_program(
      WFMERGE_BINARY, {"U", "b1.mat"}, dir.path(),
      wftest::watched({}, {"WFTEST_PAUSE_AT=" + at, "WFTEST_FAULT_AT_PAUSE=0"}));
  EXPECT_EQ(128 + SIGSEGV, r.status);
  EXPECT_TRUE(contains(r.err,
                       "wfmerge: internal error: the program crashed (SIGSEGV); no output file "
                       "was replaced"))
      << r.err;
  EXPECT_FALSE(contains(r.err, "interrupted")) << r.err;
  EXPECT_EQ(kEarlier, read_file("wann_u.mat"));
  EXPECT_TRUE(temporaries(".").empty());
}

// ------------------------------------------------ outputs that cannot be taken back

// A FIFO as the output, and a last block whose last record is bad: the
// reader gets no byte of a merge that fails.
TEST(Promises, FifoGetsNothingFromAFailingMerge) {
  wftest::TempDir dir;
  std::vector<std::string> args = {"U"};
  for (int b = 1; b <= 3; ++b) {
    const std::string name = "b" + std::to_string(b) + ".mat";
    wfbench::write_block(name, wfbench::make_block(5, b, 30, 20));
    args.push_back(name);
  }
  std::string last = read_file("b3.mat");
  last.replace(last.rfind('\n', last.size() - 2) + 1, std::string::npos, "   not a number\n");
  write_file("b3.mat", last);
  ASSERT_EQ(0, ::mkfifo("wann_u.mat", 0644));
  const int reader = ::open("wann_u.mat", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const auto started = wftest::start_program(WFMERGE_BINARY, args, dir.path());
  std::string got;
  char buf[65536];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    const bool ended = wftest::has_ended(started);
    for (ssize_t n; (n = ::read(reader, buf, sizeof buf)) > 0;)
      got.append(buf, static_cast<std::size_t>(n));
    if (ended) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::close(reader);
  const auto r = wftest::finish_program(started);
  EXPECT_EQ(2, r.status) << r.err;
  EXPECT_TRUE(contains(r.err, "file \"b3.mat\"")) << r.err;
  EXPECT_EQ(0u, got.size()) << "the FIFO's reader got part of a failed merge";
  EXPECT_TRUE(fs::is_fifo("wann_u.mat"));
}

// ------------------------------------------------ ACLs

bool acls_here() {
  if (std::system("command -v setfacl >/dev/null 2>&1 && command -v getfacl >/dev/null 2>&1") != 0)
    return false;
  write_file("probe", "");
  const bool ok = std::system("setfacl -m u:nobody:r probe 2>/dev/null") == 0;
  fs::remove("probe");
  return ok;
}

// The ACL of `path`, without the header that names it.
std::string acl_of(const std::string& path) {
  const std::string out = "acl.out";
  if (std::system(("getfacl --omit-header " + path + " > " + out + " 2>/dev/null").c_str()) != 0)
    return "(getfacl failed)";
  const std::string text = read_file(out);
  fs::remove(out);
  return text;
}

// A new merged file gets what the directory's default ACL gives any new
// file; a replaced one keeps the ACL that the old file had.
TEST(Promises, AclsAsAFileWrittenInPlaceWouldHave) {
  wftest::TempDir dir;
  if (!acls_here()) GTEST_SKIP() << "no ACLs on this file system, or no setfacl";
  write_file("b1.mat", example("block1.mat"));
  const mode_t before = ::umask(022);
  fs::create_directory("shared");
  ASSERT_EQ(0, std::system("setfacl -d -m g:nogroup:rw shared"));
  ASSERT_EQ(0, std::system("touch shared/touched"));
  const auto made = wftest::run_program(WFMERGE_BINARY, {"U", "../b1.mat"}, dir.path() + "/shared");
  EXPECT_EQ(0, made.status) << made.err;
  EXPECT_EQ(acl_of("shared/touched"), acl_of("shared/wann_u.mat"));
  EXPECT_TRUE(contains(acl_of("shared/wann_u.mat"), "group:nogroup:rw-"));
  if (!WFMERGE_HAVE_LINUX_XATTR) {
    ::umask(before);
    GTEST_SKIP() << "copying a replaced file's ACL needs Linux's extended-attribute calls";
  }

  // An output of its own ACL, in a directory with and without a default.
  for (const char* where : {".", "shared"}) {
    SCOPED_TRACE(where);
    const std::string out = std::string(where) + "/wann_u.mat";
    write_file(out, kEarlier);
    ASSERT_EQ(0, ::chmod(out.c_str(), 0640));
    ASSERT_EQ(0, std::system(("setfacl -b " + out + " && setfacl -m u:nobody:rw " + out).c_str()));
    const std::string acl = acl_of(out);
    const auto r = wftest::run_program(WFMERGE_BINARY, {"U", fs::absolute("b1.mat").string()},
                                       dir.path() + "/" + where);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_NE(kEarlier, read_file(out));
    EXPECT_EQ(acl, acl_of(out));
  }
  ::umask(before);
}

// ------------------------------------------------ SIGKILL at the commit

// A run killed between naming its file and renaming it leaves the file
// under its temporary name; the next run in that directory removes it, but
// never the file of a run still going.
//
// Where the output has no name until the commit, the runs are stopped once
// it is named there, and hold its lock. Where it is named from the start
// (the portable build), they are stopped once it is made, empty and not
// yet locked: the killed run's file is then dated two minutes back, as an
// empty file is removed only once a minute old, and the held run's file is
// kept for its youth.
TEST(Promises, SigkillAtTheCommitIsCleanedUpByTheNextRun) {
  wftest::TempDir dir;
  write_file("b1.mat", example("block1.mat"));
  write_file("b2.mat", example("block2.mat"));
  write_file("wann_u.mat", kEarlier);
  const std::vector<std::string> args = {"U", "b1.mat", "b2.mat"};
  const std::string named = wftest::unnamed_files() ? "link:1" : "create:1";
  const auto killed = wftest::run_paused(WFMERGE_BINARY, args, dir.path(), named,
                                         [](pid_t pid) { ::kill(pid, SIGKILL); });
  if (!killed.has_value()) GTEST_SKIP() << "no unnamed files here: the commit makes no link";
  EXPECT_EQ(128 + SIGKILL, killed->status);
  EXPECT_EQ(kEarlier, read_file("wann_u.mat"));
  const auto leftover = temporaries(".");
  ASSERT_EQ(1u, leftover.size());
  if (!wftest::unnamed_files()) {
    const timespec old[2] = {{::time(nullptr) - 120, 0}, {::time(nullptr) - 120, 0}};
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, leftover[0].c_str(), old, 0));
  }

  // The next run removes the leftover and comes to its own commit, where it
  // is held; a third run meanwhile leaves the held run's file alone.
  const auto held = wftest::start_program(WFMERGE_BINARY, args, dir.path(),
                                          wftest::watched({}, {"WFTEST_PAUSE_AT=" + named}));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(held.pid), &info, WSTOPPED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == held.pid)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const auto live = temporaries(".");
  ASSERT_EQ(1u, live.size());
  EXPECT_NE(leftover, live);
  const auto third = wftest::run_program(WFMERGE_BINARY, args, dir.path());
  EXPECT_EQ(0, third.status) << third.err;
  EXPECT_EQ(live, temporaries("."));
  ::kill(held.pid, SIGCONT);
  const auto second = wftest::finish_program(held);
  EXPECT_EQ(0, second.status) << second.err;
  EXPECT_TRUE(temporaries(".").empty());
  EXPECT_NE(kEarlier, read_file("wann_u.mat"));
}

// ------------------------------------------------ a file system too small

using wftest::SmallFileSystem;

// A centres merge larger than its file system fails at a reservation with
// the same report on both paths, leaving the earlier file and no other.
TEST(Promises, CentresLargerThanTheFileSystemFailsAtAReservation) {
  wftest::TempDir dir;
  for (int b = 1; b <= 3; ++b)
    wfbench::write_xyz_block("block" + std::to_string(b) + ".xyz", 7, b, 200000, 10);
  std::vector<std::string> args = {"centres"};
  for (int b = 1; b <= 3; ++b) args.push_back(dir.path() + "/block" + std::to_string(b) + ".xyz");
  const auto full = wftest::run_program(WFMERGE_BINARY, args, dir.path());
  ASSERT_EQ(0, full.status) << full.err;
  const auto size = fs::file_size("wann_centres.xyz");
  const SmallFileSystem small(dir.path() + "/small", "size=16m");
  if (!small.mounted()) GTEST_SKIP() << "no file system can be mounted here";
  ASSERT_GT(size, 16u << 20);
  write_file("small/wann_centres.xyz", kEarlier);
  const auto r = wftest::run_program(WFMERGE_BINARY, args, dir.path() + "/small");
  EXPECT_EQ(2, r.status);
  EXPECT_EQ("wfmerge: centres:110: output file \"wann_centres.xyz\": cannot reserve " +
                std::to_string(size) + " bytes for it: No space left on device\n",
            r.err);
  EXPECT_EQ(kEarlier, read_file("small/wann_centres.xyz"));
  EXPECT_EQ(std::vector<std::string>{"wann_centres.xyz"}, list_dir("small"));
}

// A merge that fits, though steps reserved ahead would not, succeeds.
TEST(Promises, CentresThatJustFitsIsWritten) {
  wftest::TempDir dir;
  wfbench::write_xyz_block("block1.xyz", 7, 1, 150000, 10);
  const auto full = wftest::run_program(WFMERGE_BINARY, {"centres", "../block1.xyz"},
                                        (fs::create_directory("plain"), dir.path() + "/plain"));
  ASSERT_EQ(0, full.status) << full.err;
  const std::string merged = read_file("plain/wann_centres.xyz");
  ASSERT_LT(merged.size(), 11u << 20);
  const SmallFileSystem small(dir.path() + "/small", "size=12m");
  if (!small.mounted()) GTEST_SKIP() << "no file system can be mounted here";
  const auto r =
      wftest::run_program(WFMERGE_BINARY, {"centres", "../block1.xyz"}, dir.path() + "/small");
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(merged, read_file("small/wann_centres.xyz"));
  // The space reserved ahead beyond the file was given back.
  struct stat st;
  ASSERT_EQ(0, ::stat("small/wann_centres.xyz", &st));
  EXPECT_LE(static_cast<std::uint64_t>(st.st_blocks) * 512, merged.size() + 65536);
}

// ------------------------------------------------ the console after the commit

// The console closes once "Writing" has been read: the run ends with
// status 2, and its report says that the merged file is in place.
TEST(Promises, ConsoleFaultAfterTheCommitSaysTheFileIsInPlace) {
  wftest::TempDir dir;
  write_file("b1.mat", example("block1.mat"));
  write_file("wann_u.mat", kEarlier);
  int fds[2];
  ASSERT_EQ(0, ::pipe(fds));
  RunOptions opt;
  opt.stdout_mode = RunOptions::Stdout::Given;
  opt.stdout_fd = fds[1];
  const auto started = wftest::start_program(WFMERGE_BINARY, {"--sync", "U", "b1.mat"}, dir.path(),
                                             wftest::watched(opt, {"WFTEST_PAUSE_AT=rename:1"}));
  ::close(fds[1]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool stopped = false;
  while (!stopped && std::chrono::steady_clock::now() < deadline) {
    siginfo_t info{};
    stopped =
        ::waitid(P_PID, static_cast<id_t>(started.pid), &info, WSTOPPED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == started.pid;
    if (!stopped) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ::close(fds[0]);  // as `sed '/Writing/q'` leaves
  ::kill(started.pid, SIGCONT);
  const auto r = wftest::finish_program(started);
  ASSERT_TRUE(stopped);
  EXPECT_EQ(2, r.status);
  EXPECT_TRUE(contains(r.err,
                       "standard output: write failed: Broken pipe; the merged file was already "
                       "put in place as \"wann_u.mat\""))
      << r.err;
  EXPECT_NE(kEarlier, read_file("wann_u.mat"));
}

}  // namespace
