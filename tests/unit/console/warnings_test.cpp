// Warnings: one line each, the first few of a kind named and the rest
// counted, errors that refuse a strict run, and what the summary learns.
#include "console/warnings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "base/fatal.h"
#include "console/run_summary.h"

namespace {

using namespace wfmerge;

// What `body` writes through a Warnings on a pipe, and whether its flush
// refused the run.
template <class Body>
std::string said(bool strict, RunSummary* summary, Body body, bool* refused = nullptr) {
  // The body and the flush finish before anything is read, so their text has to fit in the pipe;
  // more would block this single process for good.
  int fds[2];
  if (::pipe(fds) != 0) return "no pipe";
  {
    // The inner scope ends the life of warn while its descriptor is still open. The write end is
    // closed after that and before the reading, since read gives 0 only when no writer is left.
    Warnings warn(fds[1], nullptr, strict, summary);
    body(warn);
    try {
      warn.flush();
      if (refused != nullptr) *refused = false;
    } catch (const Refusal&) {
      if (refused != nullptr) *refused = true;
    }
  }
  ::close(fds[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
    text.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  return text;
}

// The first text is the kind recorded in the summary; the second ends the counting line, "and 3
// more blocks that are odd".
constexpr Warnings::Kind kOdd = {"odd-block", "that are odd"};

TEST(Warnings, FiveNamedOfAKindTheRestCounted) {
  RunSummary summary;
  const std::string text = said(false, &summary, [](Warnings& warn) {
    for (int b = 1; b <= 8; ++b) warn.add(b, kOdd, "block " + std::to_string(b) + " is odd");
    // Block 3 already has a warning of this kind, so this adds neither a line nor a count: 8
    // blocks less 5 named leaves 3, not 4.
    warn.add(3, kOdd, "said once per block, however often found");
  });
  EXPECT_EQ(
      "wfmerge: warning: block 1 is odd\nwfmerge: warning: block 2 is odd\nwfmerge: warning: "
      "block 3 is odd\nwfmerge: warning: block 4 is odd\nwfmerge: warning: block 5 is odd\n"
      "wfmerge: warning: and 3 more blocks that are odd\n",
      text);
  ASSERT_EQ(1u, summary.warnings.size());
  EXPECT_EQ("odd-block", summary.warnings[0].kind);
  // The summary keeps all eight block numbers, though it holds messages for just the five that
  // were named.
  EXPECT_EQ((std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8}), summary.warnings[0].blocks);
  EXPECT_EQ(5u, summary.warnings[0].messages.size());
}

TEST(Warnings, StrictRunIsRefusedButAdviceIsNoRefusal) {
  bool refused = false;
  EXPECT_EQ("wfmerge: error: block 1 is odd\n",
            said(
                true, nullptr, [](Warnings& w) { w.add(1, kOdd, "block 1 is odd"); }, &refused));
  EXPECT_TRUE(refused);
  // refused is still true from the call before, so the false expected below shows that this flush
  // returned normally: advice does not refuse even a strict run.
  EXPECT_EQ("wfmerge: warning: it is read in full\n",
            said(
                true, nullptr, [](Warnings& w) { w.advise("it is read in full"); }, &refused));
  EXPECT_FALSE(refused);
  EXPECT_EQ("", said(false, nullptr, [](Warnings& w) {
              w.no_advice();
              w.advise("not given under --quiet");
            }));
}

TEST(Warnings, BlockLabel) {
  EXPECT_EQ("block 3 (\"b3.mat\")", block_label(3, "b3.mat"));
}

}  // namespace
