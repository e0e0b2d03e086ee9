// The three record streams: opening, closing, and record access.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "records/run_end_internal.h"
#include "records/stream_internal.h"

namespace wfmerge {

namespace {

constexpr std::size_t kInputBlock = std::size_t{1} << 17;   // bytes per read()
constexpr std::size_t kOutputBlock = std::size_t{1} << 17;  // bytes per write()

RecordStream g_console(StreamKind::Console, 6);
RecordStream g_input(StreamKind::Input, 27);
RecordStream g_output(StreamKind::Output, 40);

std::string errno_text(int err) {
  return std::strerror(err);
}

// Holds back the signals that remove an unfinished output file; returns the
// mask to restore.
sigset_t block_interruptions() {
  sigset_t block, previous;
  sigemptyset(&block);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&block, sig);
  ::sigprocmask(SIG_BLOCK, &block, &previous);
  return previous;
}

// Room for a record longer than the buffer: the buffer doubles, and a
// record too long for memory is a fatal report, not an exception.
void grow_for_long_record(RecordStream& s, Where where) {
  try {
    s.buf.resize(s.buf.size() * 2);
  } catch (const std::bad_alloc&) {
    fatal_io(s, where, s.records + 1,
             "a record of more than " + std::to_string(s.end) + " bytes is too long to hold");
  }
}

void flush_or_die(RecordStream& s, Where where) {
  if (s.fill == 0) return;
  const int err = write_all(s.fd, s.buf.data(), s.fill);
  s.fill = 0;
  if (err != 0) fatal_io(s, where, 0, "write failed: " + errno_text(err));
}

}  // namespace

int write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

RecordStream& console() {
  if (!g_console.connected) {
    g_console.connected = true;
    g_console.fd = STDOUT_FILENO;
    g_console.buf.resize(1 << 16);
  }
  return g_console;
}
RecordStream& input_stream() {
  return g_input;
}
RecordStream& output_stream() {
  return g_output;
}

void open_input(const Text256& name, Where where) {
  RecordStream& s = g_input;
  s.file_name = std::string(name.trimmed());
  s.records = 0;
  if (s.file_name.empty()) fatal_io(s, where, 0, "no file name given");
  int fd;
  do {
    fd = ::open(s.file_name.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) fatal_io(s, where, 0, "cannot open for reading: " + errno_text(errno));
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    fatal_io(s, where, 0, "cannot open for reading: it is a directory");
  }
  s.fd = fd;
  s.connected = true;
  if (s.buf.size() < kInputBlock) s.buf.resize(kInputBlock);
  s.begin = s.end = s.scan = 0;
  s.at_eof = false;
}

void open_output(std::string_view name, Where where) {
  RecordStream& s = g_output;
  s.file_name = std::string(name);
  s.records = 0;
  s.temp_name = s.file_name + ".wfmerge-XXXXXX";
  // The temporary file is known to the signal handlers from the moment it
  // exists: the signals that remove it wait until it is registered.
  const sigset_t previous = block_interruptions();
  const int fd = ::mkstemp(s.temp_name.data());
  const int err = errno;
  if (fd >= 0) register_output_temp(s.temp_name);
  ::sigprocmask(SIG_SETMASK, &previous, nullptr);
  if (fd < 0) {
    s.temp_name.clear();
    fatal_io(s, where, 0, "cannot create: " + errno_text(err));
  }
  // mkstemp creates the file private; give it the mode an ordinary create has.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  s.fd = fd;
  s.connected = true;
  s.fill = 0;
  if (s.buf.size() < kOutputBlock) s.buf.resize(kOutputBlock);
}

void close_stream(RecordStream& s, Where where) {
  if (!s.connected) return;
  if (s.kind == StreamKind::Input) {
    ::close(s.fd);
    s.fd = -1;
    s.connected = false;
    return;
  }
  if (s.kind == StreamKind::Output) {
    flush_or_die(s, where);
    const int fd = s.fd;
    s.fd = -1;
    if (::close(fd) != 0) fatal_io(s, where, 0, "write failed: " + errno_text(errno));
    // A signal now either finds the temporary file still registered or the
    // file in its place, never a half-done replacement.
    const sigset_t previous = block_interruptions();
    const int renamed = ::rename(s.temp_name.c_str(), s.file_name.c_str());
    const int err = errno;
    if (renamed == 0) register_output_temp({});
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (renamed != 0) fatal_io(s, where, 0, "cannot replace the file: " + errno_text(err));
    s.connected = false;
    s.temp_name.clear();
    return;
  }
  flush_or_die(s, where);  // the console stays connected
}

void emit_record(RecordStream& s, std::string_view chars, Where where) {
  const std::size_t need = chars.size() + 1;
  if (s.fill + need > s.buf.size()) {
    flush_or_die(s, where);
    if (need > s.buf.size()) s.buf.resize(need);
  }
  char* p = s.buf.data() + s.fill;
  if (!chars.empty()) std::memcpy(p, chars.data(), chars.size());
  p[chars.size()] = '\n';
  s.fill += need;
  ++s.records;
  // Console lines are few; each reaches the terminal as soon as it is written.
  if (s.kind == StreamKind::Console) flush_or_die(s, where);
}

void emit_record_repeated(RecordStream& s, std::string_view chars, std::int64_t count,
                          Where where) {
  if (count <= 0) return;
  if (s.kind == StreamKind::Console || chars.size() + 1 > s.buf.size() / 4) {
    for (std::int64_t i = 0; i < count; ++i) emit_record(s, chars, where);
    return;
  }
  const std::size_t len = chars.size() + 1;
  while (count > 0) {
    std::size_t room = (s.buf.size() - s.fill) / len;
    if (room == 0) {
      flush_or_die(s, where);
      room = s.buf.size() / len;
    }
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::int64_t>(count, static_cast<std::int64_t>(room)));
    // Place one copy, then double the copied run until n copies stand.
    char* p = s.buf.data() + s.fill;
    if (!chars.empty()) std::memcpy(p, chars.data(), chars.size());
    p[chars.size()] = '\n';
    std::size_t done = 1;
    while (done < n) {
      const std::size_t k = std::min(done, n - done);
      std::memcpy(p + done * len, p, k * len);
      done += k;
    }
    s.fill += n * len;
    s.records += static_cast<std::int64_t>(n);
    count -= static_cast<std::int64_t>(n);
  }
}

std::string_view take_record(RecordStream& s, Where where) {
  for (;;) {
    if (s.scan < s.end) {
      const void* nl = std::memchr(s.buf.data() + s.scan, '\n', s.end - s.scan);
      if (nl != nullptr) {
        const std::size_t pos =
            static_cast<std::size_t>(static_cast<const char*>(nl) - s.buf.data());
        std::size_t len = pos - s.begin;
        if (len > 0 && s.buf[pos - 1] == '\r') --len;
        const std::string_view rec(s.buf.data() + s.begin, len);
        s.begin = s.scan = pos + 1;
        ++s.records;
        return rec;
      }
      s.scan = s.end;
    }
    if (s.at_eof) {
      if (s.begin < s.end) {  // a last record without its line feed
        const std::string_view rec(s.buf.data() + s.begin, s.end - s.begin);
        s.begin = s.scan = s.end;
        ++s.records;
        return rec;
      }
      fatal_io(s, where, 0,
               "end of file after record " + std::to_string(s.records) +
                   ", before all values were read");
    }
    // Keep the unfinished record, make room behind it and read on.
    if (s.begin > 0) {
      std::memmove(s.buf.data(), s.buf.data() + s.begin, s.end - s.begin);
      s.end -= s.begin;
      s.scan -= s.begin;
      s.begin = 0;
    }
    if (s.buf.size() - s.end < kInputBlock / 2) grow_for_long_record(s, where);
    ssize_t n;
    do {
      n = ::read(s.fd, s.buf.data() + s.end, s.buf.size() - s.end);
    } while (n < 0 && errno == EINTR);
    if (n < 0) fatal_io(s, where, s.records + 1, "read failed: " + errno_text(errno));
    if (n == 0) s.at_eof = true;
    s.end += static_cast<std::size_t>(n);
  }
}

void close_all_streams(bool keep_output) {
  if (g_input.connected) {
    ::close(g_input.fd);
    g_input.connected = false;
  }
  if (g_console.connected && g_console.fill > 0) {
    write_all(g_console.fd, g_console.buf.data(), g_console.fill);
    g_console.fill = 0;
  }
  if (g_output.connected) {
    if (keep_output) {
      close_stream(g_output, Where{"records", 0});
    } else {
      ::close(g_output.fd);
      ::unlink(g_output.temp_name.c_str());
      g_output.connected = false;
      g_output.temp_name.clear();
      register_output_temp({});
    }
  }
}

}  // namespace wfmerge
