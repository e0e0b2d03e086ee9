// Preloaded into wfmerge by the tests that must act at an exact moment of a
// run, or see what it asked of the system. Set in the environment:
//
//   WFTEST_PAUSE_AT=create:N         stop (SIGSTOP) after the N-th file
//                                    creation (an open with O_CREAT or
//                                    O_TMPFILE)
//   WFTEST_PAUSE_AT=open:SUFFIX:N    stop after the N-th open of a path
//                                    ending in SUFFIX
//   WFTEST_PAUSE_AT=read:SUFFIX:M:N  stop after the N-th read of the file
//                                    whose path ends in SUFFIX, counted
//                                    from its M-th open
//   WFTEST_PAUSE_AT=link:N           stop after the N-th link made (linkat)
//   WFTEST_PAUSE_AT=rename:N         stop after the N-th rename (renameat)
//   WFTEST_NO_TMPFILE=1              opens with O_TMPFILE fail with
//                                    EOPNOTSUPP, as on a file system
//                                    without unnamed files
//   WFTEST_FAULT_AT_PAUSE=ADDRESS    at the pause point, write to ADDRESS
//                                    (0) instead of stopping: a fault of
//                                    the process itself, as a bug makes
//   WFTEST_NO_FALLOCATE=1            as on a file system that cannot
//                                    reserve (ext2): fallocate() fails with
//                                    EOPNOTSUPP, and posix_fallocate()
//                                    falls back as the C library does, by
//                                    reading and writing a byte per block
//   WFTEST_NAME_MAX=N                files made (an open with O_CREAT, a
//                                    link) whose name is longer than N
//                                    fail with ENAMETOOLONG, as on a file
//                                    system with a shorter limit on names
//   WFTEST_COUNT_OPENS=SUFFIX        the opens (without O_CREAT) of paths
//   WFTEST_COUNT_FILE=PATH           ending in SUFFIX are counted, and the
//                                    count written to PATH at exit
//   WFTEST_SPACE_LOG=PATH            after every call that may take space
//                                    in a regular file (write, writev,
//                                    pwrite, fallocate, posix_fallocate),
//                                    its file system's free bytes are
//                                    appended to PATH, a line each
//   WFTEST_CALL_LOG=PATH             fsync() and fdatasync() are appended
//                                    to PATH, one line each: the call, the
//                                    kind of file ("file", "dir", "other")
//                                    and its device and inode numbers
//
// The test waits for the stop, does what it must (rewrites a block, sends
// a signal, makes a directory read-only) and lets the run go on. Nothing
// else changes: every call goes on to the system.
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdarg.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

template <class Fn>
Fn real(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

struct Pause {
  enum Kind { None, Create, Open, Read, Link, Rename } kind = None;
  char suffix[PATH_MAX] = {0};
  long opening = 0;  // reads: counted from this open of the file
  long at = 0;       // the N-th event
};

const Pause& pause_plan() {
  static const Pause plan = [] {
    Pause p;
    const char* v = std::getenv("WFTEST_PAUSE_AT");
    if (v == nullptr) return p;
    const char* last = std::strrchr(v, ':');
    if (last == nullptr) return p;
    p.at = std::atol(last + 1);
    if (std::strncmp(v, "create:", 7) == 0) {
      p.kind = Pause::Create;
      return p;
    }
    if (std::strncmp(v, "link:", 5) == 0 || std::strncmp(v, "rename:", 7) == 0) {
      p.kind = v[0] == 'l' ? Pause::Link : Pause::Rename;
      return p;
    }
    if (std::strncmp(v, "open:", 5) != 0 && std::strncmp(v, "read:", 5) != 0) return p;
    p.kind = v[0] == 'o' ? Pause::Open : Pause::Read;
    const char* end = last;
    if (p.kind == Pause::Read) {
      // SUFFIX:M:N
      const char* m = end - 1;
      while (m > v + 5 && *m != ':') --m;
      p.opening = std::atol(m + 1);
      end = m;
    }
    const std::size_t n = static_cast<std::size_t>(end - (v + 5));
    if (n < sizeof p.suffix) std::memcpy(p.suffix, v + 5, n);
    return p;
  }();
  return plan;
}
long g_seen = 0;    // events counted
long g_opened = 0;  // opens of the file whose reads are counted

bool ends_with(const char* path, const char* suffix) {
  const std::size_t a = std::strlen(path), b = std::strlen(suffix);
  return a >= b && std::strcmp(path + a - b, suffix) == 0;
}

void event(Pause::Kind kind, const char* path) {
  const Pause& p = pause_plan();
  if (p.kind == Pause::Read && kind == Pause::Open && ends_with(path, p.suffix)) ++g_opened;
  const bool any_path = kind == Pause::Create || kind == Pause::Link || kind == Pause::Rename;
  if (p.kind != kind || (!any_path && !ends_with(path, p.suffix))) return;
  if (kind == Pause::Read && g_opened != p.opening) return;
  if (++g_seen != p.at) return;
  if (const char* address = std::getenv("WFTEST_FAULT_AT_PAUSE")) {
    // An address the compiler cannot see: a real fault, raised by the
    // system with its own signal code.
    *reinterpret_cast<volatile char*>(std::strtoul(address, nullptr, 0)) = 1;
  }
  ::raise(SIGSTOP);
}

// The opens counted for WFTEST_COUNT_OPENS, written out at exit.
struct OpenCount {
  long count = 0;
  ~OpenCount() {
    const char* file = std::getenv("WFTEST_COUNT_FILE");
    if (file == nullptr || std::getenv("WFTEST_COUNT_OPENS") == nullptr) return;
    char line[32];
    const int n = std::snprintf(line, sizeof line, "%ld\n", count);
    using OpenFn = int (*)(const char*, int, ...);
    const int out = real<OpenFn>("open")(file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) return;
    using WriteFn = ssize_t (*)(int, const void*, size_t);
    real<WriteFn>("write")(out, line, static_cast<size_t>(n));
    ::close(out);
  }
} g_open_count;

void count_open(const char* path) {
  static const char* suffix = std::getenv("WFTEST_COUNT_OPENS");
  if (suffix != nullptr && ends_with(path, suffix)) ++g_open_count.count;
}

bool path_of(int fd, char* out, std::size_t size) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = ::readlink(link, out, size - 1);
  if (n <= 0) return false;
  out[n] = '\0';
  return true;
}

void after_read(int fd, ssize_t n) {
  if (pause_plan().kind != Pause::Read || n < 0) return;
  char path[PATH_MAX];
  if (path_of(fd, path, sizeof path)) event(Pause::Read, path);
}

bool creates(int flags) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

int after_open(int fd, const char* path, int flags) {
  if (fd < 0) return fd;
  const int saved = errno;
  if (creates(flags)) {
    event(Pause::Create, path);
  } else {
    count_open(path);
    event(Pause::Open, path);
  }
  errno = saved;
  return fd;
}

bool refuse_tmpfile(int flags) {
  static const bool refuse = std::getenv("WFTEST_NO_TMPFILE") != nullptr;
  if (!refuse || (flags & O_TMPFILE) != O_TMPFILE) return false;
  errno = EOPNOTSUPP;
  return true;
}

// Whether the last part of `path` is longer than WFTEST_NAME_MAX allows.
bool name_too_long(const char* path) {
  static const long most = [] {
    const char* v = std::getenv("WFTEST_NAME_MAX");
    return v == nullptr ? 0L : std::atol(v);
  }();
  if (most <= 0) return false;
  const char* slash = std::strrchr(path, '/');
  if (static_cast<long>(std::strlen(slash == nullptr ? path : slash + 1)) <= most) return false;
  errno = ENAMETOOLONG;
  return true;
}

// Whether an open of `path` with `flags` is refused as the environment
// asks (errno set).
bool refuse_open(const char* path, int flags) {
  return refuse_tmpfile(flags) || ((flags & O_CREAT) != 0 && name_too_long(path));
}

mode_t mode_of(int flags, va_list args) {
  return creates(flags) ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

void log_sync(const char* call, int fd) {
  const char* log = std::getenv("WFTEST_CALL_LOG");
  if (log == nullptr) return;
  struct stat st;
  if (::fstat(fd, &st) != 0) return;
  const char* kind = S_ISREG(st.st_mode) ? "file" : S_ISDIR(st.st_mode) ? "dir" : "other";
  char line[160];
  const int n =
      std::snprintf(line, sizeof line, "%s %s %lu:%lu\n", call, kind,
                    static_cast<unsigned long>(st.st_dev), static_cast<unsigned long>(st.st_ino));
  using OpenFn = int (*)(const char*, int, ...);
  const int out = real<OpenFn>("open")(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (out < 0) return;
  using WriteFn = ssize_t (*)(int, const void*, size_t);
  real<WriteFn>("write")(out, line, static_cast<size_t>(n));
  ::close(out);
}

// The free bytes of `fd`'s file system, for WFTEST_SPACE_LOG, after a call
// that may have taken space in it.
void log_space(int fd) {
  static const char* log = std::getenv("WFTEST_SPACE_LOG");
  if (log == nullptr) return;
  const int saved = errno;
  struct stat st;
  struct statvfs vfs;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::fstatvfs(fd, &vfs) == 0) {
    char line[48];
    const int n = std::snprintf(line, sizeof line, "%llu\n",
                                static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize);
    using OpenFn = int (*)(const char*, int, ...);
    const int out = real<OpenFn>("open")(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (out >= 0) {
      using WriteFn = ssize_t (*)(int, const void*, size_t);
      real<WriteFn>("write")(out, line, static_cast<size_t>(n));
      ::close(out);
    }
  }
  errno = saved;
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* buf, size_t count) {
  using Fn = ssize_t (*)(int, const void*, size_t);
  static const Fn call = real<Fn>("write");
  const ssize_t n = call(fd, buf, count);
  log_space(fd);
  return n;
}

ssize_t writev(int fd, const struct iovec* iov, int count) {
  using Fn = ssize_t (*)(int, const struct iovec*, int);
  static const Fn call = real<Fn>("writev");
  const ssize_t n = call(fd, iov, count);
  log_space(fd);
  return n;
}

ssize_t pwrite(int fd, const void* buf, size_t count, off_t offset) {
  using Fn = ssize_t (*)(int, const void*, size_t, off_t);
  static const Fn call = real<Fn>("pwrite");
  const ssize_t n = call(fd, buf, count, offset);
  log_space(fd);
  return n;
}

#define WATCH_OPEN(NAME)                                     \
  int NAME(const char* path, int flags, ...) {               \
    va_list args;                                            \
    va_start(args, flags);                                   \
    const mode_t mode = mode_of(flags, args);                \
    va_end(args);                                            \
    if (refuse_open(path, flags)) return -1;                 \
    using Fn = int (*)(const char*, int, ...);               \
    static const Fn call = real<Fn>(#NAME);                  \
    return after_open(call(path, flags, mode), path, flags); \
  }
#define WATCH_OPENAT(NAME)                                        \
  int NAME(int dir, const char* path, int flags, ...) {           \
    va_list args;                                                 \
    va_start(args, flags);                                        \
    const mode_t mode = mode_of(flags, args);                     \
    va_end(args);                                                 \
    if (refuse_open(path, flags)) return -1;                      \
    using Fn = int (*)(int, const char*, int, ...);               \
    static const Fn call = real<Fn>(#NAME);                       \
    return after_open(call(dir, path, flags, mode), path, flags); \
  }

WATCH_OPEN(open)
WATCH_OPEN(open64)
WATCH_OPENAT(openat)
WATCH_OPENAT(openat64)

ssize_t read(int fd, void* buf, size_t count) {
  using Fn = ssize_t (*)(int, void*, size_t);
  static const Fn call = real<Fn>("read");
  const ssize_t n = call(fd, buf, count);
  after_read(fd, n);
  return n;
}

#define WATCH_PREAD(NAME)                                       \
  ssize_t NAME(int fd, void* buf, size_t count, off_t offset) { \
    using Fn = ssize_t (*)(int, void*, size_t, off_t);          \
    static const Fn call = real<Fn>(#NAME);                     \
    const ssize_t n = call(fd, buf, count, offset);             \
    after_read(fd, n);                                          \
    return n;                                                   \
  }

WATCH_PREAD(pread)
WATCH_PREAD(pread64)

int linkat(int olddir, const char* oldpath, int newdir, const char* newpath, int flags) {
  using Fn = int (*)(int, const char*, int, const char*, int);
  static const Fn call = real<Fn>("linkat");
  if (name_too_long(newpath)) return -1;
  const int r = call(olddir, oldpath, newdir, newpath, flags);
  if (r == 0) event(Pause::Link, newpath);
  return r;
}

int renameat(int olddir, const char* oldpath, int newdir, const char* newpath) {
  using Fn = int (*)(int, const char*, int, const char*);
  static const Fn call = real<Fn>("renameat");
  const int r = call(olddir, oldpath, newdir, newpath);
  if (r == 0) event(Pause::Rename, newpath);
  return r;
}

bool no_fallocate() {
  static const bool none = std::getenv("WFTEST_NO_FALLOCATE") != nullptr;
  return none;
}

#define WATCH_FALLOCATE(NAME)                           \
  int NAME(int fd, int mode, off_t offset, off_t len) { \
    if (no_fallocate()) {                               \
      errno = EOPNOTSUPP;                               \
      return -1;                                        \
    }                                                   \
    using Fn = int (*)(int, int, off_t, off_t);         \
    static const Fn call = real<Fn>(#NAME);             \
    const int r = call(fd, mode, offset, len);          \
    log_space(fd);                                      \
    return r;                                           \
  }

WATCH_FALLOCATE(fallocate)
WATCH_FALLOCATE(fallocate64)

// The C library's way where the file system cannot reserve: every block of
// the range is read and, where it holds no data yet, written with a zero
// byte; so the file must be open for reading too.
#define WATCH_POSIX_FALLOCATE(NAME)                                \
  int NAME(int fd, off_t offset, off_t len) {                      \
    if (!no_fallocate()) {                                         \
      using Fn = int (*)(int, off_t, off_t);                       \
      static const Fn call = real<Fn>(#NAME);                      \
      const int r = call(fd, offset, len);                         \
      log_space(fd);                                               \
      return r;                                                    \
    }                                                              \
    struct stat st;                                                \
    if (::fstat(fd, &st) != 0) return errno;                       \
    using PreadFn = ssize_t (*)(int, void*, size_t, off_t);        \
    using PwriteFn = ssize_t (*)(int, const void*, size_t, off_t); \
    static const PreadFn pread_call = real<PreadFn>("pread");      \
    static const PwriteFn pwrite_call = real<PwriteFn>("pwrite");  \
    const off_t end = offset + len;                                \
    for (off_t at = offset; at < end; at += 4096) {                \
      const off_t here = at + 4096 < end ? at : end - 1;           \
      if (here < st.st_size) {                                     \
        char c = 0;                                                \
        if (pread_call(fd, &c, 1, here) != 1) return errno;        \
        if (c != 0) continue;                                      \
      }                                                            \
      if (pwrite_call(fd, "", 1, here) != 1) return errno;         \
    }                                                              \
    log_space(fd);                                                 \
    return 0;                                                      \
  }

WATCH_POSIX_FALLOCATE(posix_fallocate)
WATCH_POSIX_FALLOCATE(posix_fallocate64)

int fsync(int fd) {
  using Fn = int (*)(int);
  static const Fn call = real<Fn>("fsync");
  log_sync("fsync", fd);
  return call(fd);
}

int fdatasync(int fd) {
  using Fn = int (*)(int);
  static const Fn call = real<Fn>("fdatasync");
  log_sync("fdatasync", fd);
  return call(fd);
}

}  // extern "C"
