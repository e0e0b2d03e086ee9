/*
 * Loops over writev, advancing the caller's span array past what each call took, until no span is
 * left or a call fails.
 */
#include "base/write_all.h"

#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace wfmerge {

int write_spans(int fd, iovec* iov, std::size_t count, std::size_t* written) {
  std::size_t total = 0;
  while (count > 0) {
    // The system rejects more than IOV_MAX spans in one call, so the rest wait for later rounds.
    const ssize_t n = ::writev(fd, iov, static_cast<int>(std::min<std::size_t>(count, IOV_MAX)));
    if (n < 0) {
      if (errno == EINTR) continue;
      if (written != nullptr) *written = total;
      return errno;
    }
    auto done = static_cast<std::size_t>(n);
    total += done;
    // With spans of 10 and 20 bytes and 15 written, the first is dropped and the second resumes at
    // its byte 5 with 15 left; empty spans are dropped too.
    while (count > 0 && done >= iov->iov_len) {
      done -= iov->iov_len;
      ++iov;
      --count;
    }
    if (count > 0) {
      iov->iov_base = static_cast<char*>(iov->iov_base) + done;
      iov->iov_len -= done;
    }
  }
  if (written != nullptr) *written = total;
  return 0;
}

int write_all(int fd, const char* data, std::size_t size) {
  // iovec has no const form; writev only reads through the pointer.
  iovec one{const_cast<char*>(data), size};
  return write_spans(fd, &one, 1);
}

}  // namespace wfmerge
