#include "records/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace wfmerge {

namespace {
std::size_t open_files = 0;     // InputFiles open now
std::size_t planned_files = 0;  // as SharedReads announced

// The first line feed in [p, end), or null. Records are short: the first
// few 16-byte steps find it, without the set-up of a general search.
const char* find_line_feed(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  for (; end - p >= 16; p += 16) {
    const int hits =
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), lf));
    if (hits != 0) return p + __builtin_ctz(static_cast<unsigned>(hits));
  }
#endif
  return static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
}
constexpr std::size_t kMaxName = 256;
}  // namespace

std::string block_file_name(std::string_view argument, int position, Where where) {
  std::string name(trim_blanks(argument));
  if (name.size() > kMaxName)
    throw FatalError(where, "file " + quoted(name), 0,
                     "the name (argument " + std::to_string(position) + ") is " +
                         std::to_string(name.size()) +
                         " characters long; a block file name may have at most 256");
  return name;
}

InputFile::InputFile(std::string_view name, Where where) : name_(name) {
  if (name_.empty()) fail(where, 0, "no file name given");
  // Without blocking: a FIFO with no writer must not hang the open; it is
  // refused below like every file that is not a regular file.
  int fd;
  do {
    fd = ::open(name_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) fail(where, 0, "cannot open for reading: " + errno_text(errno));
  struct stat st;
  const char* refusal = nullptr;
  if (::fstat(fd, &st) != 0)
    refusal = "cannot open for reading: it cannot be examined";
  else if (S_ISDIR(st.st_mode))
    refusal = "cannot open for reading: it is a directory";
  else if (!S_ISREG(st.st_mode))
    refusal = "not a regular file; each block file is read twice";
  if (refusal != nullptr) {
    ::close(fd);
    fail(where, 0, refusal);
  }
  fd_ = fd;
  size_at_open_ = static_cast<std::uint64_t>(st.st_size);
  ++open_files;
}

InputFile::~InputFile() {
  if (fd_ >= 0) {
    ::close(fd_);
    --open_files;
  }
}

InputFile::SharedReads::SharedReads(std::size_t count) : before_(planned_files) {
  planned_files = count;
}
InputFile::SharedReads::~SharedReads() {
  planned_files = before_;
}

std::size_t InputFile::read_block(std::uint64_t file_size) {
  const std::size_t files = std::max<std::size_t>({open_files, planned_files, 1});
  const std::size_t share =
      std::clamp(kReadBudget / files & ~(kMinReadBlock - 1), kMinReadBlock, kMaxReadBlock);
  // The whole of a smaller file, and a byte more to meet its end.
  constexpr std::size_t kGrain = 512;
  if (file_size < share) return (static_cast<std::size_t>(file_size) + kGrain) & ~(kGrain - 1);
  return share;
}

InputFile::InputFile(InputFile&& o) noexcept
    : fd_(o.fd_),
      size_at_open_(o.size_at_open_),
      name_(std::move(o.name_)),
      buf_(std::move(o.buf_)),
      begin_(o.begin_),
      end_(o.end_),
      scan_(o.scan_),
      at_eof_(o.at_eof_),
      unterminated_(o.unterminated_),
      grown_(o.grown_),
      records_(o.records_) {
  o.fd_ = -1;
}

void InputFile::fail(Where where, std::int64_t record, std::string_view cause) const {
  throw FatalError(where, "file " + quoted(name_), record, std::string(cause));
}

// The next complete record in the buffer, or an empty view with data() null.
std::string_view InputFile::next_in_buffer() {
  if (scan_ < end_) {
    const char* nl = find_line_feed(buf_.data() + scan_, buf_.data() + end_);
    if (nl != nullptr) {
      const std::size_t pos = static_cast<std::size_t>(nl - buf_.data());
      std::size_t len = pos - begin_;
      if (len > 0 && buf_.data()[pos - 1] == '\r') --len;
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
  if (grown_) hand_back();
  for (;;) {
    const std::string_view rec = next_in_buffer();
    if (rec.data() != nullptr) return checked_length(rec, where);
    if (at_eof_) {
      if (begin_ < end_) {  // a last record without its line feed
        std::size_t len = end_ - begin_;
        if (buf_.data()[end_ - 1] == '\r') --len;
        const std::string_view last(buf_.data() + begin_, len);
        begin_ = scan_ = end_;
        ++records_;
        unterminated_ = true;
        return checked_length(last, where);
      }
      fail(
          where, 0,
          "end of file after record " + std::to_string(records_) + ", before all values were read");
    }
    read_more(where);
  }
}

std::string_view InputFile::checked_length(std::string_view rec, Where where) const {
  if (rec.size() > kMaxRecord) fail(where, records_, "record longer than 1 MiB");
  return rec;
}

// A buffer grown for a long record goes back to a block's size once that
// record is used (reads take a block at a time, so no more than a block
// stands behind it).
void InputFile::hand_back() {
  const std::size_t block = read_block(size_at_open_);
  const std::size_t keep = end_ - begin_;
  if (keep > block) return;
  buf_.replace(block, buf_.data() + begin_, keep);
  end_ = keep;
  scan_ -= begin_;
  begin_ = 0;
  grown_ = false;
}

// Keeps the unfinished record, makes room behind it and reads on.
void InputFile::read_more(Where where) {
  const std::size_t keep = end_ - begin_;
  if (keep > kMaxRecord) fail(where, records_ + 1, "record longer than 1 MiB");
  // Room for the unfinished record and at least half a block behind it. A
  // buffer larger than that (sized before more files were opened) is handed
  // back.
  const std::size_t block = read_block(size_at_open_);
  std::size_t want = block;
  while (want < keep + block / 2) want *= 2;
  if (want != buf_.size()) {
    buf_.replace(want, buf_.data() + begin_, keep);
  } else if (begin_ > 0) {
    std::memmove(buf_.data(), buf_.data() + begin_, keep);
  }
  end_ = keep;
  scan_ -= begin_;
  begin_ = 0;
  grown_ = want > block;
  ssize_t n;
  do {
    n = ::read(fd_, buf_.data() + end_, std::min(buf_.size() - end_, block));
  } while (n < 0 && errno == EINTR);
  if (n < 0) fail(where, records_ + 1, "read failed: " + errno_text(errno));
  if (n == 0) at_eof_ = true;
  end_ += static_cast<std::size_t>(n);
}

}  // namespace wfmerge
