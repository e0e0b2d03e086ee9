// The file an output name leads to: its parts, links, the file it would
// write, and whether two names, or a name and a block, are one file.
#include "files/target.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

using namespace wfmerge;
namespace fs = std::filesystem;
using wftest::write_file;

TEST(Target, DirectoryAndBaseOfAPath) {
  const struct {
    // The edges are a file in the root, whose directory stays "/", a path ending in a slash, whose
    // base is empty, and an empty path, which counts as the current directory.
    const char *path, *dir, *base;
  } cases[] = {{"a.mat", ".", "a.mat"},         {"d/a.mat", "d", "a.mat"}, {"/a.mat", "/", "a.mat"},
               {"/x/y/a.mat", "/x/y", "a.mat"}, {"d/", "d", ""},           {"", ".", ""}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.dir, directory_of(c.path)) << c.path;
    EXPECT_EQ(c.base, base_of(c.path)) << c.path;
  }
}

// Existing files by their device and inode, links followed; missing files by
// the directory and name they would be made under.
TEST(Target, SameOutputWhateverTheSpelling) {
  wftest::TempDir dir;
  write_file("a.mat", "a");
  write_file("b.mat", "b");
  fs::create_directory("sub");
  fs::create_symlink("a.mat", "link.mat");
  // The link's target new.mat is never made here. Writing through the link would create it, so the
  // two names must count as one output although neither leads to an existing file.
  fs::create_symlink("new.mat", "dangling.mat");
  const struct {
    const char *x, *y;
    bool same;
  } cases[] = {
      {"a.mat", "a.mat", true},          {"a.mat", "./a.mat", true},
      {"a.mat", "sub/../a.mat", true},   {"link.mat", "a.mat", true},
      {"a.mat", "b.mat", false},         {"new.mat", "./new.mat", true},
      {"new.mat", "sub/new.mat", false}, {"dangling.mat", "new.mat", true},
      {"new.mat", "a.mat", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.same, same_output(c.x, c.y)) << c.x << " " << c.y;
}

TEST(Target, TheBlockAnOutputWouldWrite) {
  wftest::TempDir dir;
  write_file("a.mat", "a");
  write_file("b.mat", "b");
  fs::create_symlink("b.mat", "link.json");
  const std::vector<std::string> blocks = {"a.mat", "./b.mat", "missing.mat"};
  // The answer is the block's position counted from 1, which leaves 0 free to mean that no block
  // matches.
  EXPECT_EQ(1u, input_named_as("a.mat", blocks));
  // The link leads to b.mat, which the list spells "./b.mat", so neither the link's own name nor
  // the spelling may decide.
  EXPECT_EQ(2u, input_named_as("link.json", blocks));
  EXPECT_EQ(2u, input_named_as("b.mat", blocks));
  EXPECT_EQ(3u, input_named_as("./missing.mat", blocks));  // made by the output: a block
  EXPECT_EQ(0u, input_named_as("run.json", blocks));
  EXPECT_EQ(0u, input_named_as("a.mat", {}));
}

TEST(Target, LeadingBytesOfRegularFilesOnly) {
  wftest::TempDir dir;
  write_file("f", "0123456789");
  fs::create_directory("d");
  EXPECT_EQ("0123", leading_bytes("f", 4));
  // A limit beyond the end of the file gives the whole 10 bytes and is no error.
  EXPECT_EQ("0123456789", leading_bytes("f", 64));
  EXPECT_EQ("", leading_bytes("d", 4));
  EXPECT_EQ("", leading_bytes("missing", 4));
  // A device is not read at all, so an empty answer can mean a missing file as well as one of
  // another kind.
  EXPECT_EQ("", leading_bytes("/dev/null", 4));
}

TEST(Target, WhatIsWrittenInPlace) {
  wftest::TempDir dir;
  write_file("f", "x");
  // Nothing holds the other end of the FIFO, so a plain blocking open of it would hang the test;
  // its kind has to be found without one.
  ASSERT_EQ(0, ::mkfifo("fifo", 0600));
  EXPECT_EQ("", written_in_place("f"));
  EXPECT_EQ("", written_in_place("missing"));
  EXPECT_EQ("it is a FIFO, written in place", written_in_place("fifo"));
  EXPECT_EQ("it is a character device, written in place", written_in_place("/dev/null"));
  EXPECT_TRUE(is_directory(dir.path()));
  EXPECT_FALSE(is_directory("f"));
  EXPECT_TRUE(is_other_than_directory("f"));
  // A missing name is neither a directory nor something else, so this is not simply the opposite
  // of is_directory.
  EXPECT_FALSE(is_other_than_directory("missing"));
}

}  // namespace
