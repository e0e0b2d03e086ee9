// Blocks that are not what a block should be: garbage, hostile values, files
// cut short at every byte, names too long, things that are no regular file,
// records without an end. Each gets a clear report naming the file and the
// record, or the merge the statements make of it; never a crash.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/fatal.h"
#include "generator.h"
#include "support/examples.h"
#include "support/hardening.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

struct Hostile {
  const char* name;
  const char* mode;
  std::string content;
  int status;
  const char* message;  // part of standard error; empty: standard error is empty
};

std::string garbage() {
  std::mt19937 rng(11);
  std::string s(4096, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

// A path of `length` characters whose last component is a file: directories
// of 100 characters, as one component may not be longer than 255.
std::string long_path(std::size_t length, char fill) {
  std::string path;
  while (length - path.size() > 101) {
    path += std::string(100, fill) + "/";
    std::filesystem::create_directories(path);
  }
  return path + std::string(length - path.size(), fill);
}

TEST(HostileInput, Table) {
  const Hostile cases[] = {
      {"garbage.mat", "U", garbage(), 2, "file \"garbage.mat\""},
      {"long.mat", "U", std::string(10 << 20, 'a'), 2,
       "umatrix:143: file \"long.mat\", record 1: record longer than 1 MiB"},
      {"quoted.mat", "U",
       "'Written\nover two records'\n 1 1 1\n\n   0.1000000000  +0.2000000000  +0.3000000000\n"
       "   1.0000000000  +0.0000000000\n",
       0, ""},
      {"nul.mat", "U", std::string("h\n 1\0 1 1\n", 10), 2,
       "umatrix:144: file \"nul.mat\", record 2: bad value \"1\\x00\" where an integer"},
      {"max.mat", "U", "h\n 1 2147483647 2147483647\n", 2,
       "Integer overflow when calculating the amount of memory to allocate"},
      {"negative_kpoints.mat", "U", "h\n -2 1 1\n", 0, ""},
      {"negative_bands.mat", "U", "h\n 1 -1 -1\n", 2, "the band count"},
      {"nul.xyz", "centres", std::string("1\ncomment\nX 0\0 0 0\n", 20), 2,
       "centres:97: file \"nul.xyz\", record 3: bad value \"0\\x00\" where a real number"},
      {"count.xyz", "centres", "2147483647\ncomment\nX 0 0 0\n", 2,
       "centres:67: file \"count.xyz\": end of file after record 3"},
  };
  for (const auto& c : cases) {
    wftest::TempDir dir;
    const std::string out = std::string(c.mode) == "U" ? "wann_u.mat" : "wann_centres.xyz";
    write_file(c.name, c.content);
    write_file(out, kEarlier);
    const auto r = wftest::run_program(WFMERGE_BINARY, {c.mode, c.name}, dir.path());
    EXPECT_EQ(c.status, r.status) << c.name << ": " << r.err;
    if (*c.message == '\0') {
      EXPECT_EQ("", r.err) << c.name;
    } else {
      EXPECT_NE(std::string::npos, r.err.find(c.message)) << c.name << ": " << r.err;
    }
    if (c.status != 0) {
      EXPECT_EQ(kEarlier, read_file(out)) << c.name;
    }
    EXPECT_EQ((std::vector<std::string>{c.name, out}), list_dir(".")) << c.name;
  }
}

TEST(HostileInput, NegativeKpointCountGivesHeaderAndCountsOnly) {
  wftest::TempDir dir;
  write_file("n.mat", "h\n -2 1 1\n");
  ASSERT_EQ(0, wftest::run_program(WFMERGE_BINARY, {"U", "n.mat"}, dir.path()).status);
  EXPECT_EQ(" Written by tolvik\n          -2           1           1\n", read_file("wann_u.mat"));
}

TEST(HostileInput, OutputFileAsItsOwnBlock) {
  wftest::TempDir dir;
  const std::string examples = EXAMPLES_DIR;
  std::filesystem::copy_file(examples + "/block1.xyz", "b1.xyz");
  ASSERT_EQ(0, wftest::run_program(WFMERGE_BINARY, {"centres", "b1.xyz"}, dir.path()).status);
  const std::string first = read_file("wann_centres.xyz");
  // The merged file read as the only block gives itself back: its atoms are
  // re-edited and its comment record is passed over like any other.
  const auto r = wftest::run_program(WFMERGE_BINARY, {"centres", "wann_centres.xyz"}, dir.path());
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(first, read_file("wann_centres.xyz"));
}

// The two-block example with its second block cut inside its last record
// (no line feed after the cut), at every byte of that record.
TEST(TruncatedFile, EveryCutOfTheLastRecord) {
  wftest::TempDir dir;
  const std::string b1 = example("block1.mat");
  const std::string b2 = example("block2.mat");
  write_file("b1.mat", b1);
  write_file("b2.mat", b2);
  ASSERT_EQ(0, wftest::run_program(WFMERGE_BINARY, {"U", "b1.mat", "b2.mat"}, dir.path()).status);
  const std::string whole = read_file("wann_u.mat");

  const std::size_t last = b2.rfind('\n', b2.size() - 2) + 1;  // start of the last record
  const std::size_t length = b2.size() - 1 - last;             // without its line feed
  const long records = std::count(b2.begin(), b2.end(), '\n');
  ASSERT_EQ(30u, length);
  for (std::size_t cut = 0; cut <= length; ++cut) {
    write_file("b2.mat", b2.substr(0, last + cut));
    write_file("wann_u.mat", kEarlier);
    const auto r = wftest::run_program(WFMERGE_BINARY, {"U", "b1.mat", "b2.mat"}, dir.path());
    if (cut == length) {  // complete, only its line feed missing
      EXPECT_EQ(0, r.status) << r.err;
      EXPECT_EQ(whole, read_file("wann_u.mat"));
    } else if (cut == 0) {  // the record is missing altogether
      EXPECT_EQ(2, r.status);
      EXPECT_EQ("wfmerge: umatrix:172: file \"b2.mat\": end of file after record " +
                    std::to_string(records - 1) + ", before all values were read\n",
                r.err);
    } else {
      EXPECT_EQ(2, r.status) << "cut after " << cut;
      EXPECT_EQ("wfmerge: umatrix:172: file \"b2.mat\", record " + std::to_string(records) +
                    ": the last record ends after " + std::to_string(cut) +
                    (cut == 1 ? " character" : " characters") +
                    " without a line feed; the file looks truncated\n",
                r.err);
    }
    if (r.status != 0) {
      EXPECT_EQ(kEarlier, read_file("wann_u.mat")) << "cut after " << cut;
    }
    EXPECT_EQ((std::vector<std::string>{"b1.mat", "b2.mat", "wann_u.mat"}), list_dir("."));
  }
}

// The k-point record is read the same way.
TEST(TruncatedFile, KpointRecordCutShort) {
  wftest::TempDir dir;
  write_file("k.mat", "h\n 1 0 0\n\n   0.1000000000  +0.2000000000  +0.30");
  const auto r = wftest::run_program(WFMERGE_BINARY, {"U", "k.mat"}, dir.path());
  EXPECT_EQ(2, r.status);
  EXPECT_EQ(
      "wfmerge: umatrix:169: file \"k.mat\", record 4: the last record ends after 37 characters "
      "without a line feed; the file looks truncated\n",
      r.err);
}

TEST(LongName, RefusedNeverCut) {
  wftest::TempDir dir;
  write_file("b1.mat", example("block1.mat"));
  write_file("b1.xyz", example("block1.xyz"));
  const std::string ok = long_path(256, 'a');
  write_file(ok, example("block2.mat"));
  const std::string too_long = long_path(300, 'b');
  write_file(too_long.substr(0, 256), example("block2.mat"));  // what a cut would read
  write_file("wann_u.mat", kEarlier);

  auto r = wftest::run_program(WFMERGE_BINARY, {"U", "b1.mat", ok}, dir.path());
  EXPECT_EQ(0, r.status) << r.err;

  write_file("wann_u.mat", kEarlier);
  r = wftest::run_program(WFMERGE_BINARY, {"U", "b1.mat", too_long, "b1.mat"}, dir.path());
  EXPECT_EQ(2, r.status);
  EXPECT_EQ("wfmerge: umatrix:142: file \"" + too_long.substr(0, 60) +
                "\" (300 characters, cut): the name (argument 3) is 300 characters long; a block "
                "file name may have at most 256\n",
            r.err);
  // The console lines before the report are those of the blocks before it.
  EXPECT_EQ(std::string::npos, r.out.find("block #            2")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("block #            1")) << r.out;
  EXPECT_EQ(kEarlier, read_file("wann_u.mat"));

  r = wftest::run_program(WFMERGE_BINARY, {"centres", too_long + "   "}, dir.path());
  EXPECT_EQ(2, r.status);
  EXPECT_NE(std::string::npos, r.err.find("wfmerge: centres:63: file \"")) << r.err;
  EXPECT_NE(std::string::npos, r.err.find("(argument 2) is 300 characters long")) << r.err;
}

TEST(NotARegularFile, Refused) {
  wftest::TempDir dir;
  ASSERT_EQ(0, ::mkfifo("fifo.mat", 0600));  // no writer: must not hang
  ASSERT_EQ(0, ::mkdir("adir", 0755));
  const struct {
    const char* mode;
    const char* name;
    const char* report;
  } cases[] = {
      {"U", "fifo.mat",
       "umatrix:142: file \"fifo.mat\": not a regular file; each block file is "
       "read twice"},
      {"U", "/dev/null",
       "umatrix:142: file \"/dev/null\": not a regular file; each block file is "
       "read twice"},
      {"centres", "/dev/zero",
       "centres:63: file \"/dev/zero\": not a regular file; each block "
       "file is read twice"},
      {"centres", "adir", "centres:63: file \"adir\": cannot open for reading: it is a directory"},
  };
  for (const auto& c : cases) {
    const std::string out = std::string(c.mode) == "U" ? "wann_u.mat" : "wann_centres.xyz";
    write_file(out, kEarlier);
    const auto r = wftest::run_program(WFMERGE_BINARY, {c.mode, c.name}, dir.path());
    EXPECT_EQ(2, r.status) << c.name;
    EXPECT_EQ(std::string("wfmerge: ") + c.report + "\n", r.err);
    EXPECT_EQ(kEarlier, read_file(out)) << c.name;
    ::unlink(out.c_str());
  }
  EXPECT_EQ((std::vector<std::string>{"adir", "fifo.mat"}), list_dir("."));
}

TEST(RecordWithoutEnd, CappedAtOneMebibyte) {
  wftest::TempDir dir;
  const std::string mib(1 << 20, 'c');
  // A comment record of exactly 1 MiB is read; one character more is not.
  write_file("ok.xyz", "1\n" + mib + "\nX 1 2 3\n");
  write_file("long.xyz", "1\n" + mib + "c\nX 1 2 3\n");
  write_file("binary.xyz", "1\ncomment\n" + std::string(3 << 20, '\0'));
  auto r = wftest::run_program(WFMERGE_BINARY, {"centres", "ok.xyz"}, dir.path());
  EXPECT_EQ(0, r.status) << r.err;
  write_file("wann_centres.xyz", kEarlier);
  r = wftest::run_program(WFMERGE_BINARY, {"centres", "long.xyz"}, dir.path());
  EXPECT_EQ(2, r.status);
  EXPECT_EQ("wfmerge: centres:65: file \"long.xyz\", record 2: record longer than 1 MiB\n", r.err);
  r = wftest::run_program(WFMERGE_BINARY, {"centres", "binary.xyz"}, dir.path());
  EXPECT_EQ(2, r.status);
  EXPECT_EQ("wfmerge: centres:67: file \"binary.xyz\", record 3: record longer than 1 MiB\n",
            r.err);
  EXPECT_EQ(kEarlier, read_file("wann_centres.xyz"));
}

}  // namespace
