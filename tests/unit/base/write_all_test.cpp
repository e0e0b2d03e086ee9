// Writes that finish or say why not, with the bytes written before a
// failure: what a failed output's report is placed by.
#include "base/write_all.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

namespace {

using namespace wfmerge;

TEST(WriteSpans, EverySpanInOrderThroughAPipe) {
  int fds[2];
  ASSERT_EQ(0, ::pipe(fds));
  std::string a(3000, 'a'), b = "bb\n", c(70000, 'c');  // more than a pipe holds at once
  std::string got;
  std::vector<iovec> spans = {{a.data(), a.size()}, {b.data(), b.size()}, {c.data(), c.size()}};
  std::size_t written = 0;
  // A reader on another thread of control: the writer blocks until it reads.
  const pid_t reader = ::fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) {
    ::close(fds[1]);
    char buf[4096];
    std::string all;
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
      all.append(buf, static_cast<std::size_t>(n));
    ::_exit(all == a + b + c ? 0 : 1);
  }
  ::close(fds[0]);
  EXPECT_EQ(0, write_spans(fds[1], spans.data(), spans.size(), &written));
  ::close(fds[1]);
  EXPECT_EQ(a.size() + b.size() + c.size(), written);
  int status = 0;
  ASSERT_EQ(reader, ::waitpid(reader, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A file-size limit met part way: the failure and the bytes written before
// it, which lie exactly at the limit.
TEST(WriteSpans, FailureGivesTheBytesWrittenBeforeIt) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{5000, 5000};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(10);
    char path[] = "/tmp/write_all_test_XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) ::_exit(11);
    ::unlink(path);
    std::string a(3000, 'a'), b(3000, 'b');
    iovec spans[] = {{a.data(), a.size()}, {b.data(), b.size()}};
    std::size_t written = 0;
    const int err = write_spans(fd, spans, 2, &written);
    ::_exit(err == EFBIG && written == 5000 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
}

TEST(WriteAll, AClosedDescriptorIsItsErrno) {
  int fds[2];
  ASSERT_EQ(0, ::pipe(fds));
  ::close(fds[0]);
  const auto before = std::signal(SIGPIPE, SIG_IGN);
  EXPECT_EQ(EPIPE, write_all(fds[1], "x", 1));
  std::signal(SIGPIPE, before);
  ::close(fds[1]);
  EXPECT_EQ(EBADF, write_all(fds[1], "x", 1));
}

}  // namespace
