#include "records/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace wfmerge {

namespace {
constexpr std::size_t kReadBlock = std::size_t{1} << 17;  // bytes per read()
}  // namespace

InputFile::InputFile(std::string_view name, Where where) : name_(name) {
  if (name_.empty()) fail(where, 0, "no file name given");
  int fd;
  do {
    fd = ::open(name_.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) fail(where, 0, "cannot open for reading: " + errno_text(errno));
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    fail(where, 0, "cannot open for reading: it is a directory");
  }
  fd_ = fd;
  buf_.resize(kReadBlock);
}

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

InputFile::InputFile(InputFile&& o) noexcept
    : fd_(o.fd_),
      name_(std::move(o.name_)),
      buf_(std::move(o.buf_)),
      begin_(o.begin_),
      end_(o.end_),
      scan_(o.scan_),
      at_eof_(o.at_eof_),
      records_(o.records_) {
  o.fd_ = -1;
}

void InputFile::fail(Where where, std::int64_t record, std::string_view cause) const {
  throw FatalError(where, "file " + quoted(name_), record, std::string(cause));
}

// The next complete record in the buffer, or an empty view with data() null.
std::string_view InputFile::next_in_buffer() {
  if (scan_ < end_) {
    const void* nl = std::memchr(buf_.data() + scan_, '\n', end_ - scan_);
    if (nl != nullptr) {
      const std::size_t pos = static_cast<std::size_t>(static_cast<const char*>(nl) - buf_.data());
      std::size_t len = pos - begin_;
      if (len > 0 && buf_[pos - 1] == '\r') --len;
      const std::string_view rec(buf_.data() + begin_, len);
      begin_ = scan_ = pos + 1;
      ++records_;
      return rec;
    }
    scan_ = end_;
  }
  return {};
}

std::string_view InputFile::take_record(Where where) {
  for (;;) {
    const std::string_view rec = next_in_buffer();
    if (rec.data() != nullptr) return rec;
    if (at_eof_) {
      if (begin_ < end_) {  // a last record without its line feed
        const std::string_view last(buf_.data() + begin_, end_ - begin_);
        begin_ = scan_ = end_;
        ++records_;
        return last;
      }
      fail(
          where, 0,
          "end of file after record " + std::to_string(records_) + ", before all values were read");
    }
    read_more(where);
  }
}

// Keeps the unfinished record, makes room behind it and reads on.
void InputFile::read_more(Where where) {
  if (begin_ > 0) {
    std::memmove(buf_.data(), buf_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    scan_ -= begin_;
    begin_ = 0;
  }
  if (buf_.size() - end_ < kReadBlock / 2) {
    try {
      buf_.resize(buf_.size() * 2);
    } catch (const std::bad_alloc&) {
      fail(where, records_ + 1,
           "a record of more than " + std::to_string(end_) + " bytes is too long to hold");
    }
  }
  ssize_t n;
  do {
    n = ::read(fd_, buf_.data() + end_, buf_.size() - end_);
  } while (n < 0 && errno == EINTR);
  if (n < 0) fail(where, records_ + 1, "read failed: " + errno_text(errno));
  if (n == 0) at_eof_ = true;
  end_ += static_cast<std::size_t>(n);
}

}  // namespace wfmerge
