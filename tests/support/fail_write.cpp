// Preloaded into wfmerge by the fault-injection tests: write() to a regular
// file fails with ENOSPC once FAIL_WRITE_AFTER bytes have gone to regular
// files (the write that crosses the limit is cut short first, as a filling
// disk does). Other descriptors are left alone.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

extern "C" ssize_t write(int fd, const void* buf, size_t count) {
  using WriteFn = ssize_t (*)(int, const void*, size_t);
  static const auto real = reinterpret_cast<WriteFn>(dlsym(RTLD_NEXT, "write"));
  static const char* limit_text = std::getenv("FAIL_WRITE_AFTER");
  static const long long limit = limit_text != nullptr ? std::atoll(limit_text) : -1;
  static long long written = 0;
  struct stat st;
  if (limit < 0 || fd <= 2 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    return real(fd, buf, count);
  if (written >= limit) {
    errno = ENOSPC;
    return -1;
  }
  const size_t room = static_cast<size_t>(limit - written);
  const ssize_t n = real(fd, buf, count < room ? count : room);
  if (n > 0) written += n;
  return n;
}
