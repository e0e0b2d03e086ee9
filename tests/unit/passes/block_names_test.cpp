// The number-order check of block names, which works on the names alone.
#include "passes/block_names.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "console/warnings.h"

namespace {

using wfmerge::numbers_between;

TEST(BlockNames, NumbersAroundASharedPrefixAndSuffix) {
  struct Case {
    const char* a;
    const char* b;
    const char* x;  // "" where the names do not differ in a number alone
    const char* y;
  };
  const Case cases[] = {
      {"blk10.mat", "blk2.mat", "10", "2"},
      {"blk1.mat", "blk10.mat", "1", "10"},  // the shared "1" belongs to the number
      {"blk9.mat", "blk10.mat", "9", "10"},
      {"b007.mat", "b10.mat", "007", "10"},
      {"run2/block.mat", "run10/block.mat", "2", "10"},
      {"a_1_x.mat", "a_1_y.mat", "", ""},  // they differ in a letter
      {"b1.mat", "b1.xyz", "", ""},
      {"same.mat", "same.mat", "", ""},
      {"12.mat", "3.mat", "12", "3"},
      {"blk1", "blk1a", "", ""},
  };
  for (const Case& c : cases) {
    const auto [x, y] = numbers_between(c.a, c.b);
    EXPECT_EQ(c.x, x) << c.a << " " << c.b;
    EXPECT_EQ(c.y, y) << c.a << " " << c.b;
  }
}

TEST(BlockNames, WarnedOncePerBlockWhenOutOfOrder) {
  int fds[2];
  ASSERT_EQ(0, ::pipe(fds));
  {
    wfmerge::Warnings warn(fds[1]);
    const std::string names[] = {"blk1.mat", "blk10.mat", "blk11.mat", "blk2.mat", "blk3.mat"};
    wfmerge::check_block_names(names, {}, "wann_u.mat", warn);
    wfmerge::check_block_names(names, {}, "wann_u.mat", warn);  // found again: said once
  }
  ::close(fds[1]);
  std::string said;
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
    said.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  EXPECT_EQ(
      "wfmerge: warning: block 4 is \"blk2.mat\" and block 3 \"blk11.mat\", whose number is "
      "higher: the merged file joins the blocks in the order given. A shell sorts names as text "
      "(blk10 before blk2); give the blocks in number order, for example with 'ls -v'\n",
      said);
}

}  // namespace
