// How the built binary replaces its output file: links, permissions,
// directories and special files in the output's place, a failure at the
// very end of a centres run, a file-size limit and the signals that end the
// process. Each case checks the status, the report, the files left behind
// and, where a run fails, that nothing it names was changed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "generator.h"
#include "support/examples.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using wftest::kEarlier;
using wftest::list_dir;
using wftest::read_file;
using wftest::RunOptions;
using wftest::write_file;
// Runs the merge program in fresh temporary directories and compares its exit status, console text
// and leftover files with what is expected. The table test first makes one reference merge per
// mode, then takes each case through setup, run and check, handing the check the reference for its
// mode. The later tests need more control than a table row gives: a reader on a FIFO, a preloaded
// library, a resource limit, or a console that stops accepting text. Relative paths are used
// throughout, so a file must be read while the directory it belongs to is still the working one.
constexpr uid_t kNobody = 65534;

using wftest::example;

// Follows links, so it reports the target's mode. The mask drops the file type and keeps the
// permission, setuid, setgid and sticky bits: 0100640 becomes 0640. A failed stat gives 0, which
// the checks here never expect, so a missing file fails them.
mode_t mode_of(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// The files of an unprivileged run belong to nobody when the tests run as
// root, as a user's own files do.
void give_to_nobody(const std::string& dir) {
  // Only root can give files away; in any other case they already belong to the user who runs the
  // tests.
  if (::geteuid() != 0) return;
  // lchown changes a link itself, not its target. Only the entries directly in `dir` change owner;
  // `dir` does not, nor does anything in its subdirectories.
  for (const auto& e : fs::directory_iterator(dir)) ::lchown(e.path().c_str(), kNobody, kNobody);
}

// One row of the table. The report is compared as a whole, so an empty one demands a silent
// standard error, and status 0 also means that the closing banner must appear.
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
  // Read into strings now, because the same relative names mean each case's own directory once the
  // loop below has made one.
  const std::string merged_u = read_file("wann_u.mat");
  const std::string merged_xyz = read_file("wann_centres.xyz");

  const auto is_link_to = [](const char* link, const char* to) {
    EXPECT_TRUE(fs::is_symlink(link)) << link;
    // Compares the text stored in the link, unresolved, so a link rewritten to another path for
    // the same file would fail too.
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
         // The exact listing also shows that nothing was left beside the target.
         EXPECT_EQ(std::vector<std::string>{"result.mat"}, list_dir("other"));
       }},
      {"dangling symbolic link: its target is created", "centres",
       [] {
         fs::create_directory("other");
         // The link's text counts from the directory that holds it. It is made here and then moved
         // unchanged into sub, where "../other/new.xyz" means other/new.xyz. The full chain is
         // wann_centres.xyz, sub/link.xyz, other/new.xyz.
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
         // The two links name each other, so opening either one fails with ELOOP, whose text ends
         // the report.
         fs::create_symlink("loop", "wann_u.mat");
         fs::create_symlink("wann_u.mat", "loop");
       },
       false, 2,
       "wfmerge: umatrix:185: output file \"wann_u.mat\": cannot open for writing: Too many "
       "levels of symbolic links\n",
       [&](const std::string&) { is_link_to("wann_u.mat", "loop"); }},
      {"read-only file: refused, kept", "U",
       [] {
         // Needs the unprivileged run, since root may write to a file whatever its permission bits
         // say.
         write_file("wann_u.mat", kEarlier);
         ::chmod("wann_u.mat", 0444);
       },
       true, 2,
       "wfmerge: umatrix:185: output file \"wann_u.mat\": cannot open for writing: Permission "
       "denied\n",
       [&](const std::string&) {
         EXPECT_EQ(kEarlier, read_file("wann_u.mat"));
         EXPECT_EQ(0444u, mode_of("wann_u.mat"));
       }},
      {"private file: replaced, still private", "U",
       [] {
         write_file("wann_u.mat", kEarlier);
         ::chmod("wann_u.mat", 0600);
       },
       true, 0, "",
       [&](const std::string& merged) {
         EXPECT_EQ(merged, read_file("wann_u.mat"));
         // A file newly made under the common umask of 022 would be 0644, so 0600 shows that the
         // old mode was carried over.
         EXPECT_EQ(0600u, mode_of("wann_u.mat"));
       }},
      {"group-readable file: mode kept", "centres",
       [] {
         write_file("wann_centres.xyz", kEarlier);
         ::chmod("wann_centres.xyz", 0640);
       },
       false, 0, "",
       [&](const std::string& merged) {
         EXPECT_EQ(merged, read_file("wann_centres.xyz"));
         EXPECT_EQ(0640u, mode_of("wann_centres.xyz"));
       }},
      {"writable file in a directory that is not: refused, kept", "U",
       [] {
         // The file itself could be written, but mode 0555 on the directory forbids creating a new
         // name beside it, so the replacement cannot begin.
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
         // Both names share one inode. Writing in place would change kept.mat as well; its old
         // content shows that a new file took over the name.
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
    // Runs after the blocks are written, because a setup may make the directory read-only, and
    // before the change of owner, so that the files it creates are handed over too.
    c.setup();
    if (c.unprivileged) give_to_nobody(dir.path());
    RunOptions opt;
    opt.unprivileged = c.unprivileged;
    const auto r = wftest::run_program(WFMERGE_BINARY, args, dir.path(), opt);
    ::chmod(".", 0777);
    EXPECT_EQ(c.status, r.status) << r.err;
    EXPECT_EQ(c.report, r.err);
    // The banner must appear exactly when the run succeeds: a missing banner on success fails as
    // surely as one on failure.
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
  // The reader must exist before the run, as a plain open for writing waits for one. O_NONBLOCK
  // lets this open return without a writer. Nothing is read until the program has ended, so the
  // merge has to fit in the pipe's buffer.
  const int reader = ::open("wann_centres.xyz", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const auto r = wftest::run_program(WFMERGE_BINARY, {"centres", "b1.xyz"}, dir.path());
  EXPECT_EQ(0, r.status) << r.err;
  std::string got;
  char buf[4096];
  // With the writer gone, read returns 0 once the buffer is empty, which ends the loop.
  for (ssize_t n; (n = ::read(reader, buf, sizeof buf)) > 0;)
    got.append(buf, static_cast<size_t>(n));
  ::close(reader);
  EXPECT_EQ(merged, got);
  EXPECT_TRUE(fs::is_fifo("wann_centres.xyz"));
}

// A centres run that fails while completing its file never shows the banner,
// and names the statement that failed.
TEST(OutputReplacement, CentresFailingAtItsEnd) {
  wftest::TempDir dir;
  write_file("b1.xyz", example("block1.xyz"));
  write_file("wann_centres.xyz", kEarlier);
  RunOptions opt;
  // The preloaded library makes the write fail. verify_asan_link_order=0 lets an AddressSanitizer
  // build start although another library is loaded ahead of its runtime.
  opt.env = {std::string("LD_PRELOAD=") + FAIL_WRITE_SHIM, "FAIL_WRITE_AFTER=100",
             "ASAN_OPTIONS=allocator_may_return_null=1:verify_asan_link_order=0"};
  const auto r = wftest::run_program(WFMERGE_BINARY, {"centres", "b1.xyz"}, dir.path(), opt);
  EXPECT_EQ(2, r.status);
  EXPECT_EQ(
      "wfmerge: centres:119: output file \"wann_centres.xyz\": write failed: No space left on "
      "device\n",
      r.err);
  EXPECT_EQ(std::string::npos, r.out.find("GAME OVER")) << r.out;
  EXPECT_EQ(kEarlier, read_file("wann_centres.xyz"));
  // The exact listing rules out a leftover temporary file under any name.
  EXPECT_EQ((std::vector<std::string>{"b1.xyz", "wann_centres.xyz"}), list_dir("."));
}

void make_medium_blocks() {
  for (int b = 1; b <= 4; ++b)
    wfbench::write_block("block" + std::to_string(b) + ".mat", wfbench::make_block(5, b, 50, 20));
}

// These names must match the ones make_medium_blocks writes, block1.mat to block4.mat.
const std::vector<std::string> kMediumArgs = {"U", "block1.mat", "block2.mat", "block3.mat",
                                              "block4.mat"};

// Under a file-size limit the write fails and is reported like a full disk.
TEST(OutputReplacement, FileSizeLimit) {
  wftest::TempDir dir;
  make_medium_blocks();
  write_file("wann_u.mat", kEarlier);
  RunOptions opt;
  // This is 10,240,000 bytes. The merged file must be larger than that, or the run would succeed
  // and test nothing.
  opt.file_size = 10000 * 1024;  // as `ulimit -f 10000`
  const auto r = wftest::run_program(WFMERGE_BINARY, kMediumArgs, dir.path(), opt);
  // Going over the limit also raises SIGXFSZ, which kills a process by default; an ordinary status
  // of 2 shows that the program outlives it and reports the error.
  EXPECT_EQ(2, r.status);
  EXPECT_NE(std::string::npos,
            r.err.find("output file \"wann_u.mat\": write failed: File too large"))
      << r.err;
  EXPECT_EQ(kEarlier, read_file("wann_u.mat"));
  EXPECT_TRUE(wftest::temporaries(".").empty());
}

// A signal that arrives once the merged file is in place (here while the
// banner waits on a full console pipe) says so.
TEST(OutputReplacement, SignalAfterTheFileIsInPlace) {
  wftest::TempDir dir;
  write_file("b1.mat", example("block1.mat"));
  write_file("wann_u.mat", kEarlier);
  const auto plain = wftest::run_program(WFMERGE_BINARY, {"U", "b1.mat"}, dir.path());
  const std::string merged = read_file("wann_u.mat");
  // Puts the earlier content back after the plain run, so that the wait below can tell when the
  // second run has replaced it.
  write_file("wann_u.mat", kEarlier);
  // rfind gives the first of the two newlines, and adding 1 makes room for that one only. With
  // "x\n\n GAME OVER" it finds 1, so room is 2: "x\n" fits and the rest of the banner has to wait.
  const std::size_t room = plain.out.rfind("\n\n GAME OVER") + 1;  // the banner's first record

  auto held = wftest::start_with_console_room(WFMERGE_BINARY, {"U", "b1.mat"}, dir.path(), room);
  ASSERT_TRUE(wftest::wait_until_console_full(held));
  // The console is full before the file is put in place: wait for that too.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Polls until the content changes. The deadline keeps a stuck run from hanging the test; the
  // checks below then judge whatever state was reached.
  while (read_file("wann_u.mat") != merged && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ::kill(held.started.pid, SIGTERM);
  // The console is drained only after the signal is sent; emptied earlier, it would let the banner
  // through and the program could finish normally.
  const auto r = wftest::drain_and_finish(held);
  EXPECT_EQ(128 + SIGTERM, r.status);
  EXPECT_EQ(
      "wfmerge: interrupted by a signal after the merged file was put in place as "
      "\"wann_u.mat\"\n",
      r.err);
  EXPECT_EQ(merged, read_file("wann_u.mat"));
  EXPECT_EQ((std::vector<std::string>{"b1.mat", "wann_u.mat"}), list_dir("."));
}

}  // namespace
