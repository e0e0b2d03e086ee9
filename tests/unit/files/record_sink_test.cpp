// Records gathered and handed to the system: a write that fails names the
// statement whose record holds the first byte not written, however the
// records were gathered.
#include "files/record_sink.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "base/fatal.h"
#include "files/output_file.h"
#include "support/temp_dir.h"

namespace {

using namespace wfmerge;

constexpr Where kFirst{"sink", 1}, kConstant{"sink", 2}, kLast{"sink", 3}, kFlush{"sink", 4};

// In a child under a file-size limit of `limit` bytes: 1000 bytes of
// records of the first statement, 2000 of constant bytes of the second and
// 1000 of records of the third, flushed at the fourth; the place the
// failure names, or "none".
std::string failed_place(rlim_t limit) {
  int fds[2];
  if (::pipe(fds) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit r{limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &r);
    std::string place = "none";
    static const std::string constant(2000, 'c');
    try {
      OutputFile out("out.txt", {"sink", 0});
      for (int i = 0; i < 10; ++i) out.emit_record(std::string(99, 'a'), kFirst);
      out.emit_constant(constant.data(), constant.size(), kConstant);
      for (int i = 0; i < 10; ++i) out.emit_record(std::string(99, 'z'), kLast);
      out.flush(kFlush);
    } catch (const FatalError& e) {
      place = e.report().substr(9, e.report().find(": output") - 9);
    }
    (void)::write(fds[1], place.data(), place.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string got;
  char buf[64];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
    got.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  ::waitpid(child, nullptr, 0);
  return got;
}

TEST(RecordSink, FailedWriteNamesTheStatementOfTheFirstByteNotWritten) {
  wftest::TempDir dir;
  EXPECT_EQ("sink:1", failed_place(500));
  EXPECT_EQ("sink:2", failed_place(1000));  // the first constant byte
  EXPECT_EQ("sink:2", failed_place(2999));
  EXPECT_EQ("sink:3", failed_place(3000));
  EXPECT_EQ("sink:3", failed_place(3999));
  EXPECT_EQ("none", failed_place(4000));
}

}  // namespace
