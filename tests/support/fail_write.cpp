// Preloaded into wfmerge by the fault-injection tests: write() and writev()
// to a regular file fail with ENOSPC once FAIL_WRITE_AFTER bytes have gone
// to regular files (the write that crosses the limit is cut short first, as
// a filling disk does). Other descriptors are left alone.
#include <dlfcn.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

long long limit() {
  static const char* text = std::getenv("FAIL_WRITE_AFTER");
  static const long long value = text != nullptr ? std::atoll(text) : -1;
  return value;
}
long long g_written = 0;

bool watched(int fd) {
  struct stat st;
  return limit() >= 0 && fd > 2 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// How many of `count` bytes the disk still takes; -1 when it is full.
ssize_t room(size_t count) {
  if (g_written >= limit()) {
    errno = ENOSPC;
    return -1;
  }
  const auto left = static_cast<size_t>(limit() - g_written);
  return static_cast<ssize_t>(count < left ? count : left);
}

}  // namespace

extern "C" ssize_t write(int fd, const void* buf, size_t count) {
  using WriteFn = ssize_t (*)(int, const void*, size_t);
  static const auto real = reinterpret_cast<WriteFn>(dlsym(RTLD_NEXT, "write"));
  if (!watched(fd)) return real(fd, buf, count);
  const ssize_t allowed = room(count);
  if (allowed < 0) return -1;
  const ssize_t n = real(fd, buf, static_cast<size_t>(allowed));
  if (n > 0) g_written += n;
  return n;
}

extern "C" ssize_t writev(int fd, const struct iovec* iov, int iovcnt) {
  using WritevFn = ssize_t (*)(int, const struct iovec*, int);
  static const auto real = reinterpret_cast<WritevFn>(dlsym(RTLD_NEXT, "writev"));
  if (!watched(fd)) return real(fd, iov, iovcnt);
  size_t total = 0;
  for (int i = 0; i < iovcnt; ++i) total += iov[i].iov_len;
  const ssize_t allowed = room(total);
  if (allowed < 0) return -1;
  // Only the spans that fit: whole ones, then part of the one that crosses.
  struct iovec cut[IOV_MAX];
  int n = 0;
  size_t left = static_cast<size_t>(allowed);
  for (int i = 0; i < iovcnt && i < IOV_MAX && left > 0; ++i) {
    cut[n] = iov[i];
    if (cut[n].iov_len > left) cut[n].iov_len = left;
    left -= cut[n].iov_len;
    ++n;
  }
  const ssize_t done = real(fd, cut, n);
  if (done > 0) g_written += done;
  return done;
}
