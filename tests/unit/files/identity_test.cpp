// What identifies a block file's contents, and how a change is told.
#include "files/identity.h"

#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.h"

namespace {

using namespace wfmerge;

TEST(FileIdentity, ChangesInWords) {
  // The differences below pile up and are never undone, so each expected text also shows which one
  // wins: another inode over a new size, a new size over a new modification time, and that over a
  // change time alone.
  FileIdentity was;
  was.dev = 1;
  was.ino = 2;
  was.size = 13;
  was.mtime = {100, 5};
  was.ctime = {100, 5};
  FileIdentity now = was;
  EXPECT_EQ("", identity_change(was, now));
  now.ctime.tv_nsec = 6;
  EXPECT_EQ("its change time is new, with its size and modification time the same",
            identity_change(was, now));
  now.mtime.tv_sec = 101;
  EXPECT_EQ("it was written to (its modification time is new, its size is the same)",
            identity_change(was, now));
  now.size = 14;
  EXPECT_EQ("its size is now 14 bytes, where it was 13", identity_change(was, now));
  now.ino = 3;
  EXPECT_EQ("its name now holds another file (it was replaced, or renamed over)",
            identity_change(was, now));
}

TEST(FileIdentity, OfANameAndItsCheck) {
  wftest::TempDir dir;
  wftest::write_file("b.mat", "block\n");
  FileIdentity id;
  ASSERT_TRUE(identity_of("b.mat", id));
  EXPECT_EQ(6, id.size);
  // The failed lookup has to leave id as it was, because the next line still compares b.mat with
  // it and must not throw.
  EXPECT_FALSE(identity_of("missing.mat", id));
  check_unchanged("b.mat", id, {"test", 1});
  // The text grows from 6 to 14 bytes, so the change shows in the size even if both writes get the
  // same timestamps.
  wftest::write_file("b.mat", "block, longer\n");
  try {
    check_unchanged("b.mat", id, {"test", 2});
    FAIL() << "a change not seen";
  } catch (const FileChanged& e) {
    EXPECT_EQ(
        "wfmerge: test:2: file \"b.mat\": the file changed during the merge: its size is now 14 "
        "bytes, where it was 6\n",
        e.report());
  }
}

}  // namespace
