// The temporary names of merged files, and what the leftover scan removes
// of the files that killed runs left.
#include "files/temporaries.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

namespace {

using namespace wfmerge;
namespace fs = std::filesystem;

TEST(Temporaries, NamesBesideTheTarget) {
  EXPECT_EQ("wann_u.mat.wfmerge-", temporary_prefix("wann_u.mat"));
  EXPECT_EQ(".wfmerge-", temporary_prefix(""));
  // A name that leaves no room for the mark and six letters.
  EXPECT_EQ(".wfmerge-", temporary_prefix(std::string(NAME_MAX - 10, 'n')));
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string name = temporary_name("x.wfmerge-");
    ASSERT_EQ(16u, name.size());
    EXPECT_EQ(0u, name.rfind("x.wfmerge-", 0));
    for (char c : name.substr(10)) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << name;
    seen.insert(name);
  }
  EXPECT_GT(seen.size(), 190u);  // random letters: two names the same are rare
}

// A leftover is this target's temporary name, a regular file locked by no
// process, and none of the run's inputs; an empty one is kept while new.
TEST(Temporaries, LeftoversRemovedAndEverythingElseKept) {
  wftest::TempDir dir;
  const auto make = [](const std::string& name, const std::string& text, bool old) {
    wftest::write_file(name, text);
    if (old) {
      struct timespec times[2] = {{1000, 0}, {1000, 0}};
      ::utimensat(AT_FDCWD, name.c_str(), times, 0);
    }
  };
  make("out.mat.wfmerge-Ab3xYz", "left by a killed run", false);
  make("out.mat.wfmerge-Qq1234", "", true);   // empty, but old
  make("out.mat.wfmerge-Young1", "", false);  // empty and new: a run about to lock it
  make("out.mat.wfmerge-Locked", "a live run's", false);
  make("out.mat.wfmerge-Input1", "a block named so", false);
  make("other.mat.wfmerge-Ab3xYz", "another target's", false);
  make("out.mat.wfmerge-toolong1", "not six letters", false);
  const int lock = ::open("out.mat.wfmerge-Locked", O_RDONLY);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(0, ::flock(lock, LOCK_EX));
  const std::vector<std::string> inputs = {"out.mat.wfmerge-Input1"};
  note_inputs(inputs);
  const int d = ::open(".", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(d, 0);
  remove_leftovers(d, ".", temporary_prefix("out.mat"));
  ::close(d);
  ::close(lock);
  note_inputs({});
  EXPECT_EQ((std::vector<std::string>{"other.mat.wfmerge-Ab3xYz", "out.mat.wfmerge-Input1",
                                      "out.mat.wfmerge-Locked", "out.mat.wfmerge-Young1",
                                      "out.mat.wfmerge-toolong1"}),
            wftest::list_dir("."));
}

}  // namespace
