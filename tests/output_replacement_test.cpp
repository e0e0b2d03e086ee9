// How the merged file takes its target's place: permissions, owners and
// ACLs, links (dangling, long-named, protected, to standard output), FIFOs
// and devices written in place, sticky directories, a directory made
// read-only during the run, and durability on request.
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
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "generator.h"
#include "support/examples.h"
#include "support/hardening.h"
#include "support/run_program.h"
#include "support/small_file_system.h"
#include "support/temp_dir.h"

namespace {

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

constexpr uid_t kNobody = 65534;

// The files of an unprivileged run belong to nobody when the tests run as
// root, as a user's own files do.
void give_to_nobody(const std::string& dir) {
  if (::geteuid() != 0) return;
  for (const auto& e : fs::directory_iterator(dir)) ::lchown(e.path().c_str(), kNobody, kNobody);
}

struct OutputCase {
  const char* name;
  const char* mode;             // "U" or "centres"
  std::function<void()> setup;  // in the working directory, blocks present
  bool unprivileged;            // run as nobody (when the tests run as root)
  int status;
  std::string report;                                    // all of standard error
  std::function<void(const std::string& merged)> check;  // after the run
};

TEST(OutputReplacement, Table) {
  wftest::TempDir ref;
  write_file("b1.mat", example("block1.mat"));
  write_file("b2.mat", example("block2.mat"));
  write_file("b1.xyz", example("block1.xyz"));
  write_file("b2.xyz", example("block2.xyz"));
  ASSERT_EQ(0, wftest::run_program(WFMERGE_BINARY, {"U", "b1.mat", "b2.mat"}, ref.path()).status);
  ASSERT_EQ(
      0, wftest::run_program(WFMERGE_BINARY, {"centres", "b1.xyz", "b2.xyz"}, ref.path()).status);
  const std::string merged_u = read_file("wann_u.mat");
  const std::string merged_xyz = read_file("wann_centres.xyz");

  const auto is_link_to = [](const char* link, const char* to) {
    EXPECT_TRUE(fs::is_symlink(link)) << link;
    EXPECT_EQ(to, fs::read_symlink(link).string());
  };
  const OutputCase cases[] = {
      {"symbolic link: its target is replaced, the link stays", "U",
       [] {
         fs::create_directory("other");
         write_file("other/result.mat", kEarlier);
         fs::create_symlink("other/result.mat", "wann_u.mat");
       },
       false, 0, "",
       [&](const std::string& merged) {
         is_link_to("wann_u.mat", "other/result.mat");
         EXPECT_EQ(merged, read_file("other/result.mat"));
         EXPECT_EQ(std::vector<std::string>{"result.mat"}, list_dir("other"));
       }},
      {"dangling symbolic link: its target is created", "centres",
       [] {
         fs::create_directory("other");
         fs::create_symlink("../other/new.xyz", "wann_centres.xyz");
         fs::create_directory("sub");
         fs::rename("wann_centres.xyz", "sub/link.xyz");
         fs::create_symlink("sub/link.xyz", "wann_centres.xyz");  // two links in a row
       },
       false, 0, "",
       [&](const std::string& merged) {
         is_link_to("wann_centres.xyz", "sub/link.xyz");
         is_link_to("sub/link.xyz", "../other/new.xyz");
         EXPECT_EQ(merged, read_file("other/new.xyz"));
         EXPECT_EQ(std::vector<std::string>{"new.xyz"}, list_dir("other"));
       }},
      {"loop of links: refused", "U",
       [] {
         fs::create_symlink("loop", "wann_u.mat");
         fs::create_symlink("wann_u.mat", "loop");
       },
       false, 2,
       "wfmerge: umatrix:185: output file \"wann_u.mat\": cannot open for writing: Too many "
       "levels of symbolic links\n",
       [&](const std::string&) { is_link_to("wann_u.mat", "loop"); }},
      {"read-only file: refused, kept", "U",
       [] {
         write_file("wann_u.mat", kEarlier);
         ::chmod("wann_u.mat", 0444);
       },
       true, 2,
       "wfmerge: umatrix:185: output file \"wann_u.mat\": cannot open for writing: Permission "
       "denied\n",
       [&](const std::string&) {
         EXPECT_EQ(kEarlier, read_file("wann_u.mat"));
         EXPECT_EQ(0444u, wftest::mode_of("wann_u.mat"));
       }},
      {"private file: replaced, still private", "U",
       [] {
         write_file("wann_u.mat", kEarlier);
         ::chmod("wann_u.mat", 0600);
       },
       true, 0, "",
       [&](const std::string& merged) {
         EXPECT_EQ(merged, read_file("wann_u.mat"));
         EXPECT_EQ(0600u, wftest::mode_of("wann_u.mat"));
       }},
      {"group-readable file: mode kept", "centres",
       [] {
         write_file("wann_centres.xyz", kEarlier);
         ::chmod("wann_centres.xyz", 0640);
       },
       false, 0, "",
       [&](const std::string& merged) {
         EXPECT_EQ(merged, read_file("wann_centres.xyz"));
         EXPECT_EQ(0640u, wftest::mode_of("wann_centres.xyz"));
       }},
      {"writable file in a directory that is not: refused, kept", "U",
       [] {
         write_file("wann_u.mat", kEarlier);
         ::chmod(".", 0555);
       },
       true, 2,
       "wfmerge: umatrix:185: output file \"wann_u.mat\": cannot create a temporary file in the "
       "directory \".\" (Permission denied); the directory must be writable for the file to be "
       "replaced safely\n",
       [&](const std::string&) {
         ::chmod(".", 0777);
         EXPECT_EQ(kEarlier, read_file("wann_u.mat"));
       }},
      {"hard link: keeps the old content", "U",
       [] {
         write_file("wann_u.mat", kEarlier);
         fs::create_hard_link("wann_u.mat", "kept.mat");
       },
       false, 0, "",
       [&](const std::string& merged) {
         EXPECT_EQ(merged, read_file("wann_u.mat"));
         EXPECT_EQ(kEarlier, read_file("kept.mat"));
       }},
      {"directory in the output's place, mode U", "U", [] { fs::create_directory("wann_u.mat"); },
       false, 2,
       "wfmerge: umatrix:185: output file \"wann_u.mat\": cannot open for writing: Is a "
       "directory\n",
       [&](const std::string&) { EXPECT_TRUE(fs::is_empty("wann_u.mat")); }},
      {"directory in the output's place, mode centres", "centres",
       [] { fs::create_directory("wann_centres.xyz"); }, false, 2,
       "wfmerge: centres:110: output file \"wann_centres.xyz\": cannot open for writing: Is a "
       "directory\n",
       [&](const std::string&) { EXPECT_TRUE(fs::is_empty("wann_centres.xyz")); }},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    wftest::TempDir dir;
    const bool u = std::string(c.mode) == "U";
    const std::vector<std::string> blocks = u ? std::vector<std::string>{"b1.mat", "b2.mat"}
                                              : std::vector<std::string>{"b1.xyz", "b2.xyz"};
    for (const auto& b : blocks)
      write_file(b, example(b == "b1.mat"   ? "block1.mat"
                            : b == "b2.mat" ? "block2.mat"
                            : b == "b1.xyz" ? "block1.xyz"
                                            : "block2.xyz"));
    std::vector<std::string> args = {c.mode};
    args.insert(args.end(), blocks.begin(), blocks.end());
    ::chmod(".", 0777);  // nobody may enter
    c.setup();
    if (c.unprivileged) give_to_nobody(dir.path());
    RunOptions opt;
    opt.unprivileged = c.unprivileged;
    const auto r = wftest::run_program(WFMERGE_BINARY, args, dir.path(), opt);
    ::chmod(".", 0777);
    EXPECT_EQ(c.status, r.status) << r.err;
    EXPECT_EQ(c.report, r.err);
    EXPECT_EQ(c.status == 0, r.out.find(" GAME OVER") != std::string::npos) << r.out;
    c.check(u ? merged_u : merged_xyz);
    EXPECT_TRUE(wftest::temporaries(".").empty());
  }
}

// A FIFO (or a terminal, or /dev/null) in the output's place holds no file to
// keep: the merge is written into it.
TEST(OutputReplacement, FifoWrittenInPlace) {
  wftest::TempDir dir;
  write_file("b1.xyz", example("block1.xyz"));
  ASSERT_EQ(0, wftest::run_program(WFMERGE_BINARY, {"centres", "b1.xyz"}, dir.path()).status);
  const std::string merged = read_file("wann_centres.xyz");
  fs::remove("wann_centres.xyz");
  ASSERT_EQ(0, ::mkfifo("wann_centres.xyz", 0644));
  const int reader = ::open("wann_centres.xyz", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const auto r = wftest::run_program(WFMERGE_BINARY, {"centres", "b1.xyz"}, dir.path());
  EXPECT_EQ(0, r.status) << r.err;
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = ::read(reader, buf, sizeof buf)) > 0;)
    got.append(buf, static_cast<size_t>(n));
  ::close(reader);
  EXPECT_EQ(merged, got);
  EXPECT_TRUE(fs::is_fifo("wann_centres.xyz"));
}

// A FIFO as the output, and a last block whose last record is bad: the
// reader gets no byte of a merge that fails.
TEST(OutputReplacement, FifoGetsNothingFromAFailingMerge) {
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

// A link to standard output is written through, in place.
TEST(OutputReplacement, LinkToStandardOutputIsWrittenInPlace) {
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

// In a sticky, world-writable directory a link of another user is not
// followed, as writing through it would not be: the system's own walk
// refuses it, and the file it points to is left alone.
TEST(OutputReplacement, ProtectedLinkInAStickyDirectory) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a link of another user";
  // The setting is the machine's: one run of this test at a time. Both
  // passes open the output the same way, so the streamed run suffices.
  if (wftest::sequential_run()) GTEST_SKIP() << "run once, on the streamed path";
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
TEST(OutputReplacement, FileOfAnotherUserInAStickyDirectory) {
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
  EXPECT_TRUE(wftest::temporaries(".").empty());
  ::chmod(".", 0700);
}

// A new merged file gets what the directory's default ACL gives any new
// file; a replaced one keeps the ACL that the old file had.
TEST(OutputReplacement, AclsAsAFileWrittenInPlaceWouldHave) {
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
  if (!WFMERGE_HAVE_LINUX_XATTR && !WFMERGE_HAVE_POSIX_ACL) {
    ::umask(before);
    GTEST_SKIP() << "copying a replaced file's ACL needs the system's ACL calls";
  }

  // An output with an ACL of its own and one without, in a directory with
  // and without a default: the new file has exactly the old one's entries,
  // none that the directory's default would give.
  for (const char* where : {".", "shared"})
    for (const char* own : {" && setfacl -m u:nobody:rw ", ""}) {
      SCOPED_TRACE(std::string(where) + (*own != 0 ? ", an ACL of its own" : ", no ACL"));
      const std::string out = std::string(where) + "/wann_u.mat";
      fs::remove(out);
      write_file(out, kEarlier);
      ASSERT_EQ(0, ::chmod(out.c_str(), 0640));
      ASSERT_EQ(0, std::system(("setfacl -b " + out + (*own != 0 ? own + out : "")).c_str()));
      const std::string acl = acl_of(out);
      if (*own == 0) {
        EXPECT_FALSE(contains(acl, "nogroup")) << acl;
      }
      const auto r = wftest::run_program(WFMERGE_BINARY, {"U", fs::absolute("b1.mat").string()},
                                         dir.path() + "/" + where);
      EXPECT_EQ(0, r.status) << r.err;
      EXPECT_NE(kEarlier, read_file(out));
      EXPECT_EQ(acl, acl_of(out));
    }
  ::umask(before);
}

// A dangling link as the output: whatever ends the run in pass 2 (a signal,
// SIGKILL, a failed write), nothing comes into being at the link's target,
// and a file that another process puts there meanwhile stays.
TEST(OutputLife, DanglingLinkTargetNeverCreatedBeforeTheCommit) {
  struct Case {
    const char* name;
    int signal;           // sent while paused, or 0
    bool place_a_file;    // another process puts a file at the target while paused
    long long file_size;  // RLIMIT_FSIZE, so that the output fails after the pause
    int status;
  };
  const Case cases[] = {
      {"SIGTERM", SIGTERM, false, 0, 128 + SIGTERM},
      {"SIGKILL", SIGKILL, false, 0, 128 + SIGKILL},
      {"another process's file survives a failed run", 0, true, 1 << 20, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    wftest::TempDir dir;
    for (int b = 1; b <= 4; ++b)
      wfbench::write_block("block" + std::to_string(b) + ".mat", wfbench::make_block(5, b, 50, 20));
    fs::create_directory("tgt");
    fs::create_symlink("tgt/result.mat", "wann_u.mat");
    RunOptions opt;
    opt.file_size = c.file_size;
    const auto r = wftest::run_paused(
        WFMERGE_BINARY, {"U", "block1.mat", "block2.mat", "block3.mat", "block4.mat"}, dir.path(),
        "create:1",
        [&](pid_t pid) {
          if (c.place_a_file) write_file("tgt/result.mat", kEarlier);
          if (c.signal != 0) ::kill(pid, c.signal);
        },
        opt);
    ASSERT_TRUE(r.has_value()) << "the merge never created its output";
    EXPECT_EQ(c.status, r->status) << r->err;
    EXPECT_TRUE(fs::is_symlink("wann_u.mat"));
    if (c.place_a_file) {
      EXPECT_NE(std::string::npos, r->err.find("write failed: File too large")) << r->err;
      EXPECT_EQ(kEarlier, read_file("tgt/result.mat"));
      EXPECT_EQ(std::vector<std::string>{"result.mat"}, list_dir("tgt"));
    } else {
      // The link still dangles. A run killed outright leaves its named
      // temporary file, where it has one, for the next run to remove.
      auto left = list_dir("tgt");
      if (c.signal == SIGKILL && !wftest::unnamed_files() && left.size() == 1 &&
          left[0].find("result.mat.wfmerge-") == 0)
        left.clear();
      EXPECT_EQ(std::vector<std::string>{}, left);
    }
    EXPECT_EQ((std::vector<std::string>{"block1.mat", "block2.mat", "block3.mat", "block4.mat",
                                        "tgt", "wann_u.mat"}),
              list_dir("."));
  }
}

// A directory made read-only during pass 2: the file cannot be put in place,
// the earlier one stays, and what the run could not remove is named with
// its size. A file without a name leaves nothing; a named temporary file
// (a file system without unnamed files) is emptied and named.
TEST(OutputLife, DirectoryMadeReadOnlyDuringTheRun) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as a user whom permissions bind";
  for (const bool unnamed : {true, false}) {
    if (unnamed && !wftest::unnamed_files()) continue;  // this build names every file
    SCOPED_TRACE(unnamed ? "unnamed file" : "named temporary file");
    wftest::TempDir dir;
    fs::create_directory("out");
    write_file("b1.mat", example("block1.mat"));
    write_file("b2.mat", example("block2.mat"));
    write_file("out/wann_u.mat", kEarlier);
    fs::create_symlink("out/wann_u.mat", "wann_u.mat");
    for (const auto& e : fs::recursive_directory_iterator("."))
      ::lchown(e.path().c_str(), 65534, 65534);
    ::lchown(".", 65534, 65534);
    RunOptions opt;
    opt.unprivileged = true;
    if (!unnamed) opt = wftest::watched(opt, {"WFTEST_NO_TMPFILE=1"});
    const auto r = wftest::run_paused(
        WFMERGE_BINARY, {"U", "b1.mat", "b2.mat"}, dir.path(), "create:1",
        [](pid_t) { ::chmod("out", 0555); }, opt);
    ::chmod("out", 0755);
    ASSERT_TRUE(r.has_value()) << "the merge never created its output";
    EXPECT_EQ(2, r->status);
    const std::string report =
        "wfmerge: umatrix:195: output file \"wann_u.mat\": cannot replace the file: Permission "
        "denied";
    if (unnamed) {
      EXPECT_EQ(report + "\n", r->err);
      EXPECT_EQ(std::vector<std::string>{"wann_u.mat"}, list_dir("out"));
    } else {
      const auto left = list_dir("out");
      ASSERT_EQ(2u, left.size());
      EXPECT_EQ(0u, left[1].find("wann_u.mat.wfmerge-")) << left[1];
      EXPECT_EQ(report + "; the temporary file \"" + dir.path() + "/out/" + left[1] +
                    "\" (0 bytes) could not be removed (Permission denied); remove it by hand\n",
                r->err);
      EXPECT_EQ(0u, fs::file_size("out/" + left[1]));  // its space given back
    }
    EXPECT_EQ(kEarlier, read_file("out/wann_u.mat"));
  }
}

// A link to a file whose name leaves no room for a temporary name beside
// it: replaced all the same, and nothing left over.
TEST(OutputLife, LinkToAFileWithALongName) {
  for (const bool exists : {true, false}) {
    SCOPED_TRACE(exists ? "the target exists" : "the link dangles");
    wftest::TempDir dir;
    write_file("b1.mat", example("block1.mat"));
    ASSERT_EQ(0, wftest::run_program(WFMERGE_BINARY, {"U", "b1.mat"}, dir.path()).status);
    const std::string merged = read_file("wann_u.mat");
    fs::remove("wann_u.mat");
    const std::string target(250, 'r');
    if (exists) write_file(target, kEarlier);
    fs::create_symlink(target, "wann_u.mat");
    const auto r = wftest::run_program(WFMERGE_BINARY, {"U", "b1.mat"}, dir.path());
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(merged, read_file(target));
    EXPECT_EQ((std::vector<std::string>{"b1.mat", target, "wann_u.mat"}), list_dir("."));
  }
}

// --sync: the merged file's data reach the disk before it is put in place,
// its directory entry after; without it, neither is asked for.
TEST(OutputLife, SyncOnRequest) {
  for (const bool sync : {true, false}) {
    wftest::TempDir dir;
    write_file("b1.xyz", example("block1.xyz"));
    const std::string log = dir.path() + "/../calls-" + std::to_string(::getpid()) + ".log";
    std::vector<std::string> args = {"centres", "b1.xyz"};
    if (sync) args.insert(args.begin(), "--sync");
    const auto r = wftest::run_program(WFMERGE_BINARY, args, dir.path(),
                                       wftest::watched({}, {"WFTEST_CALL_LOG=" + log}));
    EXPECT_EQ(0, r.status) << r.err;
    const std::string calls = wftest::file_exists(log) ? read_file(log) : "";
    ::unlink(log.c_str());
    struct stat file, here;
    ASSERT_EQ(0, ::stat("wann_centres.xyz", &file));
    ASSERT_EQ(0, ::stat(".", &here));
    const auto id = [](const struct stat& st) {
      return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    };
    if (sync) {
      EXPECT_EQ("fsync file " + id(file) + "\nfsync dir " + id(here) + "\n", calls);
    } else {
      EXPECT_EQ("", calls);
    }
  }
}

}  // namespace
