#include "files/input_file.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/descriptors.h"
#include "simd/simd.h"

namespace wfmerge {

namespace {
std::size_t open_files = 0;     // InputFiles open now
std::size_t planned_files = 0;  // as SharedReads announced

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

void widen_descriptor_limit(std::size_t files) {
  struct rlimit rl;
  if (::getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return;
  // Room for every block besides as many descriptors as the soft limit
  // allowed before: whatever a parent left open still leaves the blocks
  // theirs.
  const rlim_t want = rl.rlim_cur + static_cast<rlim_t>(files) + 16;
  if (want <= rl.rlim_cur) return;
  const rlim_t cur = rl.rlim_cur;
  rl.rlim_cur = rl.rlim_max == RLIM_INFINITY ? want : std::min(want, rl.rlim_max);
  if (rl.rlim_cur != cur) ::setrlimit(RLIMIT_NOFILE, &rl);  // already at the hard limit otherwise
}

namespace {

InputFile* g_newest = nullptr;  // the files that hold a descriptor, newest first
InputFile* g_oldest = nullptr;

// Opens a block file; when the process has no descriptor left, the file
// read most recently (but `except`) gives its own up. -1 with errno set
// when none can be had.
template <class Park>
int open_block(const std::string& name, Park park) {
  for (;;) {
    // Without blocking: a FIFO with no writer must not hang the open; it
    // is refused like every file that is not a regular file.
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) return fd;
    if (errno == EINTR) continue;
    if ((errno == EMFILE || errno == ENFILE) && park()) continue;
    return -1;
  }
}

}  // namespace

InputFile::InputFile(std::string_view name, Where where, const FileIdentity* expected)
    : name_(name) {
  if (name_.empty()) fail(where, 0, "no file name given");
  const int fd = open_block(name_, [] { return park_newest(nullptr); });
  if (fd < 0) {
    const int err = errno;
    const std::string cause = "cannot open for reading: " + errno_text(err);
    if (err == EMFILE || err == ENFILE)
      throw OutOfDescriptors(where, "file " + quoted(name_), 0, cause);
    fail(where, 0, cause);
  }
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
  found_ = FileIdentity::of(st);
  expected_ = expected;
  size_at_open_ = static_cast<std::uint64_t>(st.st_size);
  alive_ = true;
  ++open_files;
  enlist();
}

InputFile::~InputFile() {
  if (fd_ >= 0) {
    delist();
    ::close(fd_);
  }
  if (alive_) --open_files;
  give_back(std::move(buf_));
}

void InputFile::enlist() {
  older_ = g_newest;
  newer_ = nullptr;
  if (g_newest != nullptr) g_newest->newer_ = this;
  g_newest = this;
  if (g_oldest == nullptr) g_oldest = this;
}

void InputFile::delist() {
  (newer_ != nullptr ? newer_->older_ : g_newest) = older_;
  (older_ != nullptr ? older_->newer_ : g_oldest) = newer_;
  newer_ = older_ = nullptr;
}

// Closes the descriptor of the file read most recently, but `except`.
// The block files are the process's donor of descriptors (base/descriptors.h).
[[maybe_unused]] const bool kDonor = (set_descriptor_donor(&InputFile::give_up_descriptor), true);

bool InputFile::park_newest(const InputFile* except) {
  InputFile* f = g_newest;
  if (f != nullptr && f == except) f = f->older_;
  if (f == nullptr) return false;
  f->delist();
  ::close(f->fd_);
  f->fd_ = -1;
  // Among many files a parked one holds no buffer; among fewer it keeps its
  // share of the budget, so that it reads on without reading again.
  if (crowded()) f->yield_buffer();
  return true;
}

// Opens a parked file again, where it stopped, once it shows to be the file
// it was.
void InputFile::reopen(Where where) {
  const int fd = open_block(name_, [this] { return park_newest(this); });
  if (fd < 0) {
    const int err = errno;
    const std::string cause = "cannot open for reading again: " + errno_text(err);
    if (err == EMFILE || err == ENFILE)
      throw OutOfDescriptors(where, "file " + quoted(name_), 0, cause);
    changed(where, "it cannot be opened again (" + errno_text(err) + ")");
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    changed(where, "it cannot be examined again");
  }
  const std::string how = identity_change(expected(), FileIdentity::of(st));
  if (!how.empty()) {
    ::close(fd);
    changed(where, how);
  }
  fd_ = fd;
  enlist();
}

void InputFile::check_unchanged(Where where) const {
  struct stat st;
  const int ok = fd_ >= 0 ? ::fstat(fd_, &st) : ::stat(name_.c_str(), &st);
  compare_identity(name_, expected(), ok, st, where);
}

void InputFile::changed(Where where, const std::string& how) const {
  file_changed(name_, where, how);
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
      alive_(o.alive_),
      size_at_open_(o.size_at_open_),
      pos_(o.pos_),
      found_(o.found_),
      expected_(o.expected_),
      name_(std::move(o.name_)),
      buf_(std::move(o.buf_)),
      begin_(o.begin_),
      end_(o.end_),
      scan_(o.scan_),
      at_eof_(o.at_eof_),
      unterminated_(o.unterminated_),
      unterminated_length_(o.unterminated_length_),
      grown_(o.grown_),
      rest_(std::move(o.rest_)),
      records_(o.records_) {
  // This object takes the other's place among the files that hold a
  // descriptor.
  if (o.fd_ >= 0) {
    newer_ = o.newer_;
    older_ = o.older_;
    (newer_ != nullptr ? newer_->older_ : g_newest) = this;
    (older_ != nullptr ? older_->newer_ : g_oldest) = this;
    o.newer_ = o.older_ = nullptr;
  }
  o.fd_ = -1;
  o.alive_ = false;
}

void InputFile::fail(Where where, std::int64_t record, std::string_view cause) const {
  throw FatalError(where, "file " + quoted(name_), record, std::string(cause));
}

// The next complete record in the buffer, or an empty view with data() null.
std::string_view InputFile::next_in_buffer() {
  if (scan_ < end_) {
    const char* nl = simd::line_feed(buf_.data() + scan_, buf_.data() + end_);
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
  if (!rest_.empty()) restore();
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
        unterminated_length_ = len;
        return checked_length(last, where);
      }
      fail(
          where, 0,
          "end of file after record " + std::to_string(records_) + ", before all values were read");
    }
    read_more(where);
  }
}

bool InputFile::at_end(Where where) {
  if (!rest_.empty()) restore();
  if (grown_) hand_back();
  while (begin_ == end_) {
    if (at_eof_) return true;
    read_more(where);
  }
  return false;
}

std::string_view InputFile::checked_length(std::string_view rec, Where where) const {
  if (rec.size() > kMaxRecord) fail(where, records_, "record longer than 1 MiB");
  return rec;
}

// A long record is read into the long-record buffer: room for the longest
// record and the reads behind it, whose pages are touched only as far as
// records reach. There is one, passed from file to file: a file gives it
// back once its long record is used, and the next long record, of any file,
// takes it up again, without a new allocation or the faults of fresh pages.
namespace {
constexpr std::size_t kLongBuffer = InputFile::kMaxRecord + 2 * InputFile::kMaxReadBlock;
RawBuffer g_spare;  // the long-record buffer while no file holds it

// The read buffer that the last file to give one up left, for the next
// file that reads with a buffer of that size: files read one after another
// share one, without the first-touch faults of fresh pages.
RawBuffer g_spare_block;

}  // namespace

void InputFile::give_back(RawBuffer buf) {
  if (buf.size() == kLongBuffer && g_spare.size() == 0) {
    g_spare = std::move(buf);
  } else if (buf.size() <= kMaxReadBlock && g_spare_block.size() < buf.size()) {
    g_spare_block = std::move(buf);
  }
}

bool InputFile::crowded() {
  return std::max(open_files, planned_files) * kMinReadBlock > kReadBudget;
}

void InputFile::yield_buffer() {
  if (grown_) hand_back();
  if (buf_.size() == 0) return;
  // The first few bytes not yet taken are kept (most often the rest of a
  // small file, or the records of the next turn); the others are read
  // again, from the first of them. What all the files keep shares one
  // budget, so that it does not grow with their number.
  const std::size_t files = std::max<std::size_t>({open_files, planned_files, 1});
  const std::size_t rest = end_ - begin_;
  const std::size_t kept = std::min({rest, kMostKept, kKeptBudget / files});
  rest_.assign(buf_.data() + begin_, kept);
  if (kept < rest) {
    pos_ -= rest - kept;
    at_eof_ = false;
  }
  begin_ = end_ = scan_ = 0;
  give_back(std::move(buf_));
}

// A buffer again, holding the bytes kept when it was yielded.
void InputFile::restore() {
  const std::size_t block = read_block(size_at_open_);
  if (g_spare_block.size() == block)
    buf_ = std::move(g_spare_block);
  else
    buf_.reset(std::max(block, rest_.size()));
  std::memcpy(buf_.data(), rest_.data(), rest_.size());
  begin_ = scan_ = 0;
  end_ = rest_.size();
  std::string().swap(rest_);
}

// A buffer grown for a long record goes back to a block's size once that
// record is used (reads take a block at a time, so no more than a block
// stands behind it).
void InputFile::hand_back() {
  const std::size_t block = read_block(size_at_open_);
  const std::size_t keep = end_ - begin_;
  if (keep > kMaxReadBlock) return;
  // What a long read brought beyond the record stays, in a buffer of its
  // own until it is taken: the next read goes back to a block's size.
  RawBuffer small(std::max(block, keep));
  if (keep > 0) std::memcpy(small.data(), buf_.data() + begin_, keep);
  if (buf_.size() == kLongBuffer && g_spare.size() == 0) g_spare = std::move(buf_);
  buf_ = std::move(small);
  end_ = keep;
  scan_ -= begin_;
  begin_ = 0;
  grown_ = false;
}

void InputFile::resume(const Mark& at) {
  begin_ = end_ = scan_ = 0;
  std::string().swap(rest_);
  if (grown_) hand_back();
  pos_ = at.offset;
  records_ = at.records;
  at_eof_ = false;
  unterminated_ = false;
}

// Keeps the unfinished record, makes room behind it and reads on.
void InputFile::read_more(Where where) {
  const std::size_t keep = end_ - begin_;
  if (keep > kMaxRecord) fail(where, records_ + 1, "record longer than 1 MiB");
  // Room for the unfinished record and at least half a block behind it:
  // for a long record, the long-record buffer, which it never outgrows. A
  // buffer larger than a block otherwise (sized before more files were
  // opened) is handed back.
  const std::size_t block = read_block(size_at_open_);
  if (keep + block / 2 > block) {
    if (buf_.size() < kLongBuffer) {
      RawBuffer big = g_spare.size() == kLongBuffer ? std::move(g_spare) : RawBuffer(kLongBuffer);
      if (keep > 0) std::memcpy(big.data(), buf_.data() + begin_, keep);
      buf_ = std::move(big);
    } else if (begin_ > 0) {
      std::memmove(buf_.data(), buf_.data() + begin_, keep);
    }
  } else if (buf_.size() == 0 && g_spare_block.size() == block) {
    buf_ = std::move(g_spare_block);
  } else if (buf_.size() != block) {
    buf_.replace(block, buf_.data() + begin_, keep);
  } else if (begin_ > 0) {
    std::memmove(buf_.data(), buf_.data() + begin_, keep);
  }
  end_ = keep;
  scan_ -= begin_;
  begin_ = 0;
  grown_ = buf_.size() > block;
  // A long record is read on in the largest steps, whatever the share of
  // each file: its buffer is the one long-record buffer, not a file's own.
  const std::size_t read_size = grown_ ? std::max(block, kMaxReadBlock) : block;
  if (fd_ < 0) {
    reopen(where);
  } else if (g_newest != this) {
    delist();
    enlist();
  }
  ssize_t n;
  do {
    n = ::pread(fd_, buf_.data() + end_, std::min(buf_.size() - end_, read_size),
                static_cast<off_t>(pos_));
  } while (n < 0 && errno == EINTR);
  if (n < 0) fail(where, records_ + 1, "read failed: " + errno_text(errno));
  if (n == 0) at_eof_ = true;
  end_ += static_cast<std::size_t>(n);
  pos_ += static_cast<std::uint64_t>(n);
}

}  // namespace wfmerge
