// What scripts rely on: --strict, --quiet, --output, the summary's numbers
// against the console's, options checked before anything is read, and the
// hint for an option given after the mode word.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "generator.h"
#include "support/cases.h"
#include "support/examples.h"
#include "support/hardening.h"
#include "support/run_program.h"
#include "support/small_file_system.h"
#include "support/temp_dir.h"

namespace {

// Runs python3 on `script` with the summary file `path`: its output.
std::string python(const std::string& script, const std::string& path) {
  write_file("check.py", script);
  const std::string cmd = "python3 check.py " + path + " > check.out 2>&1";
  const int status = std::system(cmd.c_str());
  std::string out = read_file("check.out");
  if (status != 0) out = "python failed: " + out;
  return out;
}

// Every warning case of the end-to-end suite, with --strict: status 1, the
// warning lines as errors, and the earlier output as it was.
TEST(Scripts, StrictRefusesEveryWarningKindAndZeroBlocks) {
  int cases = 0;
  for (const fs::path& entry : wftest::case_dirs()) {
    const std::string name = entry.filename();
    if (name.rfind("warn_", 0) != 0 || !fs::exists(entry / "expected" / "stderr")) continue;
    SCOPED_TRACE(name);
    ++cases;
    wftest::TempDir dir;
    // A case without block files has no "in" folder in a clone: git keeps
    // no empty folders.
    if (fs::exists(entry / "in"))
      for (const auto& f : fs::directory_iterator(entry / "in"))
        fs::copy_file(f.path(), fs::path(dir.path()) / f.path().filename());
    std::vector<std::string> args = lines_of(read_file(entry / "args"));
    const std::string output = args[0] == "U"       ? "wann_u.mat"
                               : args[0] == "U_dis" ? "wann_u_dis.mat"
                               : args[0] == "hr"    ? "wann_hr.dat"
                                                    : "wann_centres.xyz";
    write_file(output, kEarlier);
    args.insert(args.begin(), "--strict");
    const auto r = wftest::run_program(WFMERGE_BINARY, args, dir.path());
    EXPECT_EQ(1, r.status) << r.err;
    for (std::string line : lines_of(read_file(entry / "expected" / "stderr"))) {
      ASSERT_EQ(0u, line.rfind("wfmerge: warning: ", 0)) << line;
      line.replace(9, 7, "error");
      // With no block, a strict run says that nothing is written.
      const std::string written =
          "\" is written with nothing merged in it, replacing any file "
          "of that name";
      if (const std::size_t at = line.find(written); at != std::string::npos)
        line.replace(at, written.size(),
                     "\" would be written with nothing merged in it, so nothing is written");
      EXPECT_NE(std::string::npos, r.err.find(line)) << line << "\nin: " << r.err;
    }
    EXPECT_EQ(std::string::npos, r.err.find("warning")) << r.err;
    EXPECT_TRUE(r.err.ends_with("wfmerge: refused by --strict: the merged file was not written\n"))
        << r.err;
    EXPECT_EQ(kEarlier, read_file(output));
    EXPECT_TRUE(wftest::temporaries(".").empty());
  }
  EXPECT_GE(cases, 7);
}

// Without a warning, --strict changes nothing.
TEST(Scripts, StrictWithoutAWarningMergesAsWithout) {
  wftest::TempDir dir;
  write_file("b1.mat", example("block1.mat"));
  write_file("b2.mat", example("block2.mat"));
  const auto plain = wftest::run_program(WFMERGE_BINARY, {"U", "b1.mat", "b2.mat"}, dir.path());
  const std::string merged = read_file("wann_u.mat");
  fs::remove("wann_u.mat");
  const auto strict =
      wftest::run_program(WFMERGE_BINARY, {"--strict", "U", "b1.mat", "b2.mat"}, dir.path());
  EXPECT_EQ(0, strict.status) << strict.err;
  EXPECT_EQ(plain.out, strict.out);
  EXPECT_EQ(merged, read_file("wann_u.mat"));
}

// --quiet: nothing on standard output, the same file, errors still said.
TEST(Scripts, QuietWritesNoConsoleLines) {
  wftest::TempDir dir;
  for (const char* f : {"block1.mat", "block2.mat", "block1.xyz", "block2.xyz"})
    write_file(f, example(f));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"U", "block1.mat", "block2.mat"},
        std::vector<std::string>{"centres", "block1.xyz", "block2.xyz"}}) {
    const std::string output = args[0] == "U" ? "wann_u.mat" : "wann_centres.xyz";
    const auto plain = wftest::run_program(WFMERGE_BINARY, args, dir.path());
    const std::string merged = read_file(output);
    fs::remove(output);
    std::vector<std::string> quiet = args;
    quiet.insert(quiet.begin(), "--quiet");
    const auto r = wftest::run_program(WFMERGE_BINARY, quiet, dir.path());
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("", r.out);
    EXPECT_EQ(plain.err, r.err);
    EXPECT_EQ(merged, read_file(output));
  }
  const auto bad = wftest::run_program(WFMERGE_BINARY, {"--quiet", "U", "missing.mat"}, dir.path());
  EXPECT_EQ(2, bad.status);
  EXPECT_EQ("", bad.out);
  EXPECT_NE(std::string::npos, bad.err.find("file \"missing.mat\": cannot open")) << bad.err;
}

// --output: into another directory, through a link, to a dangling link;
// the same bytes as the mode's own name, and "Writing" names it.
TEST(Scripts, OutputNamesTheMergedFile) {
  wftest::TempDir dir;
  write_file("b1.mat", example("block1.mat"));
  write_file("b2.mat", example("block2.mat"));
  const auto plain = wftest::run_program(WFMERGE_BINARY, {"U", "b1.mat", "b2.mat"}, dir.path());
  ASSERT_EQ(0, plain.status);
  const std::string merged = read_file("wann_u.mat");
  fs::create_directory("results");
  fs::create_directory("elsewhere");
  fs::create_symlink("elsewhere/target.mat", "link.mat");
  fs::create_symlink("elsewhere/dangling.mat", "dangling.mat");
  write_file("elsewhere/target.mat", kEarlier);
  for (const char* name : {"results/system-a.mat", "link.mat", "dangling.mat"}) {
    SCOPED_TRACE(name);
    const auto r =
        wftest::run_program(WFMERGE_BINARY, {"-o", name, "U", "b1.mat", "b2.mat"}, dir.path());
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(merged, read_file(name));
    EXPECT_NE(std::string::npos, r.out.find(std::string(" Writing ") + name + "\n")) << r.out;
  }
  EXPECT_TRUE(fs::is_symlink("link.mat"));
  EXPECT_TRUE(fs::is_symlink("dangling.mat"));
  EXPECT_EQ(merged, read_file("elsewhere/dangling.mat"));
  // --output=NAME is the same option.
  const auto eq =
      wftest::run_program(WFMERGE_BINARY, {"--output=results/b.mat", "U", "b1.mat"}, dir.path());
  EXPECT_EQ(0, eq.status) << eq.err;
  EXPECT_TRUE(fs::exists("results/b.mat"));
  // A directory is refused before anything is read.
  const auto d = wftest::run_program(WFMERGE_BINARY, {"-o", "results", "U", "b1.mat"}, dir.path());
  EXPECT_EQ(2, d.status);
  EXPECT_EQ("", d.out);
  EXPECT_EQ(
      "wfmerge: the output \"results\" is a directory; name the file to write, as in "
      "\"results/wann_u.mat\"\n",
      d.err);
}

// --summary counts what each mode merges, per block and in total, as the
// console does: mode U_dis the WFs beside the bands, mode hr the WFs and
// the R vectors.
TEST(Scripts, SummaryCountsWhatEachModeMerges) {
  if (std::system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
  // The summary's mode, output, totals and per-block counts, as JSON.
  const std::string check = R"(import json, os, sys
d = json.load(open(sys.argv[1]))
want = json.loads(sys.argv[2])
assert d["mode"] == want["mode"] and d["output"]["name"] == want["output"], d
assert d["totals"] == want["totals"], d["totals"]
keys = list(want["totals"])
assert [[b[k] for k in keys] for b in d["blocks"]] == want["blocks"], d["blocks"]
assert [list(b) for b in d["blocks"]] == [["name", "bytes"] + keys] * 2, d["blocks"]
assert d["output"]["bytes"] == os.path.getsize(d["output"]["name"]), d["output"]
print("ok")
)";
  const struct {
    const char* mode;
    const char* blocks[2];
    const char* console;  // a line the counts must match
    const char* want;     // what the summary must hold
  } cases[] = {
      {"U_dis",
       {"block1_dis.mat", "block2_dis.mat"},
       "Final # of WFs     =            5",
       R"({"mode": "U_dis", "output": "wann_u_dis.mat", "totals": {"bands": 7, "wfs": 5,
          "kpoints": 4}, "blocks": [[3, 2, 4], [4, 3, 4]]})"},
      {"hr",
       {"block1_hr.dat", "block2_hr.dat"},
       "Final # of rpoints =            7",
       R"({"mode": "hr", "output": "wann_hr.dat", "totals": {"wfs": 5, "rpoints": 7},
          "blocks": [[2, 7], [3, 7]]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    wftest::TempDir dir;
    write_file("x1", example(c.blocks[0]));
    write_file("x2", example(c.blocks[1]));
    const auto r = wftest::run_program(WFMERGE_BINARY,
                                       {"--summary", "run.json", c.mode, "x1", "x2"}, dir.path());
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_NE(std::string::npos, r.out.find(c.console)) << r.out;
    write_file("want.json", c.want);
    EXPECT_EQ("ok\n", python(check, "run.json \"$(cat want.json)\""));
  }
}

TEST(Scripts, SummaryIsJsonWhoseNumbersAreTheConsoles) {
  if (std::system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
  wftest::TempDir dir;
  const std::string newline = "b1\nnew.mat", latin1 = "b2\xe9.mat";
  write_file(newline, example("block1.mat"));
  write_file(latin1, example("block2.mat"));
  const auto r = wftest::run_program(WFMERGE_BINARY,
                                     {"--summary", "run.json", "U", newline, latin1}, dir.path());
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("Final # of bands   =            5"));
  const std::string check = R"(import json, sys
d = json.load(open(sys.argv[1], encoding="utf-8"))
assert d["schema"] == 4 and d["status"] == "merged" and d["exit_status"] == 0, d
assert d["mode"] == "U" and d["output"]["name"] == "wann_u.mat", d
assert d["totals"] == {"bands": 5, "kpoints": 4}, d["totals"]
assert [b["bands"] for b in d["blocks"]] == [2, 3], d["blocks"]
assert d["blocks"][0]["name"] == "b1\nnew.mat", d["blocks"][0]
assert bytes.fromhex(d["blocks"][1]["name_hex"]) == b"b2\xe9.mat", d["blocks"][1]
import os
assert d["output"]["bytes"] == os.path.getsize("wann_u.mat"), d["output"]
assert d["output"]["pass"] in ("streamed", "sequential"), d["output"]
assert d["blocks"][0]["bytes"] == os.path.getsize("b1\nnew.mat")
print("ok")
)";
  EXPECT_EQ("ok\n", python(check, "run.json"));
  const bool sequential = wftest::sequential_run();
  EXPECT_NE(std::string::npos,
            read_file("run.json").find(sequential ? "\"sequential\"" : "\"streamed\""));
  for (const std::string& f : list_dir("."))
    EXPECT_EQ(std::string::npos, f.find("wfmerge-summary"));

  // A failed run: its summary alone, with the report line; a refused one.
  const auto bad = wftest::run_program(WFMERGE_BINARY,
                                       {"--summary", "bad.json", "U", "missing.mat"}, dir.path());
  EXPECT_EQ(2, bad.status);
  const std::string failed = R"(import json, sys
d = json.load(open(sys.argv[1]))
assert d["status"] == "failed" and d["exit_status"] == 2, d
assert "missing.mat" in d["report"] and d["output"]["bytes"] is None, d
print("ok")
)";
  EXPECT_EQ("ok\n", python(failed, "bad.json"));
  const auto refused =
      wftest::run_program(WFMERGE_BINARY, {"--strict", "--summary", "-", "U"}, dir.path());
  EXPECT_EQ(1, refused.status);
  write_file("refused.json", refused.out);
  const std::string refusal = R"(import json, sys
d = json.load(open(sys.argv[1]))
assert d["status"] == "refused" and d["exit_status"] == 1, d
assert d["report"] == "wfmerge: refused by --strict: the merged file was not written", d
[w] = d["warnings"]
assert w["kind"] == "no-blocks" and w["blocks"] == [0], w
assert w["messages"] == ['no block file was given (an empty wildcard?); "wann_u.mat" would be '
                         'written with nothing merged in it, so nothing is written'], w
print("ok")
)";
  EXPECT_EQ("ok\n", python(refusal, "refused.json"));
}

// Mode all: one document with an entry per kind, each a single mode's
// account of its kind, and which merged files were put in place.
TEST(Scripts, SummaryOfABlockSetHasAnEntryPerKind) {
  if (std::system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
  wftest::TempDir dir;
  fs::copy(std::string(EXAMPLES_DIR) + "/set", "set", fs::copy_options::recursive);
  const auto r = wftest::run_program(
      WFMERGE_BINARY, {"--summary", "run.json", "-o", "out", "all", "set/occ_1", "set/occ_2"},
      dir.path());
  ASSERT_EQ(0, r.status) << r.err;
  const std::string check = R"(import json, os, sys
d = json.load(open(sys.argv[1]))
assert d["schema"] == 4 and d["mode"] == "all" and d["status"] == "merged", d
assert d["blocks"] == [{"prefix": "set/occ_1/wann"}, {"prefix": "set/occ_2/wann"}], d["blocks"]
assert d["output"] == {"prefix": "out"}, d["output"]
assert [k["kind"] for k in d["kinds"]] == ["u", "u_dis", "centres", "hr", "wsvec"], d["kinds"]
assert [k["mode"] for k in d["kinds"]] == ["U", "U_dis", "centres", "hr", "wsvec"], d["kinds"]
for k in d["kinds"]:
    o = k["output"]
    assert o["placed"] and o["bytes"] == os.path.getsize(o["name"]), k
    assert o["name"].startswith("out_") and len(k["blocks"]) == 2, k
u = d["kinds"][0]
assert u["totals"] == {"bands": 5, "kpoints": 3}, u["totals"]
assert [b["wfs"] for b in d["kinds"][4]["blocks"]] == [2, 3], d["kinds"][4]
assert "totals" not in d and "warnings" not in d, d
print("ok")
)";
  EXPECT_EQ("ok\n", python(check, "run.json"));
  // A set refused for a kind block 2 lacks: no kind begun, nothing placed.
  fs::remove("set/occ_2/wann_hr.dat");
  const auto bad = wftest::run_program(
      WFMERGE_BINARY, {"--summary", "bad.json", "all", "set/occ_1", "set/occ_2"}, dir.path());
  EXPECT_EQ(2, bad.status);
  const std::string failed = R"(import json, sys
d = json.load(open(sys.argv[1]))
assert d["status"] == "failed" and d["kinds"] == [], d
assert "set/occ_2/wann_hr.dat" in d["report"], d["report"]
print("ok")
)";
  EXPECT_EQ("ok\n", python(failed, "bad.json"));
}

// --summary -: standard output holds the document alone, whatever the
// warnings on standard error hold (a "{" in a block's name).
TEST(Scripts, SummaryOnStandardOutputIsTheDocumentAlone) {
  if (std::system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
  wftest::TempDir dir;
  write_file("b{1}.mat", example("block1.mat"));
  write_file("b{2}.mat", example("block2.mat"));
  write_file("b{10}.mat", example("block2.mat"));
  const auto r = wftest::run_program(
      WFMERGE_BINARY, {"U", "b{1}.mat", "b{10}.mat", "b{2}.mat", "--summary", "-"}, dir.path());
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(contains(r.err, "wfmerge: warning: block 3 is \"b{2}.mat\"")) << r.err;
  write_file("out.json", r.out);
  const std::string check = R"(import json, sys
d = json.load(open(sys.argv[1]))
assert d["schema"] == 4 and d["status"] == "merged", d
assert d["totals"] == {"bands": 8, "kpoints": 4}, d["totals"]
[w] = d["warnings"]
assert w["kind"] == "name-order" and w["blocks"] == [3], w
assert w["messages"][0].startswith('block 3 is "b{2}.mat" and block 2 "b{10}.mat"'), w
print("ok")
)";
  EXPECT_EQ("ok\n", python(check, "out.json"));
  EXPECT_TRUE(fs::exists("wann_u.mat"));
  // The merged file may not go to standard output as well.
  const auto both = wftest::run_program(
      WFMERGE_BINARY, {"--summary", "-", "-o", "/dev/stdout", "U", "b{1}.mat"}, dir.path());
  EXPECT_EQ(2, both.status);
  EXPECT_TRUE(contains(both.err, "leads to standard output, which --summary - takes")) << both.err;
}

// Options: values where they need them, none where they take none; the
// faults of the command line are told before anything is read.
TEST(Scripts, OptionsAreCheckedBeforeAnythingIsRead) {
  wftest::TempDir dir;
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"--summary"}, "the option \"--summary\" needs a value"},
      {{"U", "-o"}, "the option \"-o\" needs a value"},
      {{"--strict=yes", "U"}, "the option \"--strict\" takes no value"},
      {{"U", "--quiet=1"}, "the option \"--quiet\" takes no value"},
      {{"-o", "", "U"}, "the option \"--output\" needs a file name"},
      {{"U", "--frobnicate"}, "unknown option \"--frobnicate\""},
      {{"-qx", "U"}, "unknown option \"-x\""},
      {{"--s", "U"}, "the option \"--s\" is ambiguous (--strict, --summary, --sync)"},
      // The last -o wins, and it must name a file.
      {{"-o", "x.mat", "U", "-o", "-"},
       "\"-o -\" is refused: standard output takes only the summary (--summary -), and the "
       "merged file needs a name; for a file named \"-\", give ./-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const auto r = wftest::run_program(WFMERGE_BINARY, c.args, dir.path());
    EXPECT_EQ(2, r.status);
    EXPECT_EQ("", r.out);
    EXPECT_EQ("wfmerge: " + c.err + "; \"wfmerge --help\" lists the options\n", r.err);
  }
  EXPECT_TRUE(list_dir(".").empty());
}

// The hint about options goes with a block named like an option (after
// "--", or after the mode word where POSIXLY_CORRECT keeps options first)
// only where that block cannot be opened.
TEST(Hints, OptionHintOnlyForABlockThatCannotBeOpened) {
  wftest::TempDir dir;
  write_file("b1.mat", example("block1.mat"));
  write_file("--quiet", "not a block\n");
  const auto bad =
      wftest::run_program(WFMERGE_BINARY, {"U", "b1.mat", "--", "--quiet"}, dir.path());
  EXPECT_EQ(2, bad.status);
  EXPECT_TRUE(contains(bad.err, "file \"--quiet\"")) << bad.err;
  EXPECT_FALSE(contains(bad.err, "options go before")) << bad.err;
  const auto missing =
      wftest::run_program(WFMERGE_BINARY, {"U", "b1.mat", "--", "--sync"}, dir.path());
  EXPECT_EQ(2, missing.status);
  EXPECT_TRUE(contains(missing.err, "; options go before \"--\"\n")) << missing.err;
  wftest::RunOptions posix;
  posix.env = {"POSIXLY_CORRECT=1"};
  const auto first =
      wftest::run_program(WFMERGE_BINARY, {"U", "b1.mat", "--sync"}, dir.path(), posix);
  EXPECT_EQ(2, first.status);
  EXPECT_TRUE(contains(first.err, "; with POSIXLY_CORRECT set, options go before the mode word\n"))
      << first.err;
}

}  // namespace
