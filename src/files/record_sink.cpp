#include "files/record_sink.h"

#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/write_all.h"

namespace wfmerge {

namespace {

// Bytes gathered per copy: a file starts with the smaller buffer, and one
// that fills it takes the larger. Fewer, larger writes cost the kernel less
// per byte (a sixth less time for a merge of 70 MB of short records); a
// small file keeps to the small buffer, which stays below the size that
// allocators serve by mapping fresh pages (128 KiB in glibc's and the
// sanitizers'), so that a run that writes a few records maps nothing.
constexpr std::size_t kBufferSize = std::size_t{1} << 16;
constexpr std::size_t kLargeBufferSize = std::size_t{1} << 20;
// The console hands over every record at once: a buffer of a page holds
// any usual record, and a longer one gets a buffer of its own size.
constexpr std::size_t kConsoleBufferSize = std::size_t{1} << 12;
constexpr std::size_t kMaxSpans = IOV_MAX;  // spans per gather write
// Spans held from the start: the records in the buffer make one span, and
// only runs of constant records add more; the table grows as they do.
constexpr std::size_t kFirstSpans = 32;
// Bytes per gather write. Constant spans (runs of zero records) could make
// a single write of tens of megabytes; such writes are often several
// times slower in the kernel than the same bytes in writes of a megabyte.
constexpr std::size_t kMaxGather = std::size_t{1} << 20;

}  // namespace

RecordSink::RecordSink(int fd, bool flush_each_record)
    : fd_(fd),
      console_(flush_each_record),
      flush_each_record_(flush_each_record),
      buf_(flush_each_record ? kConsoleBufferSize : kBufferSize) {
  pending_.reserve(kFirstSpans);
  places_.reserve(kFirstSpans);
}

void RecordSink::flush(Where where) {
  if (pending_.empty()) return;
  if (discarding_) return discard();
  writing();
  const std::size_t bytes = pending_bytes_;
  std::size_t written = 0;
  const int err = write_spans(fd_, pending_.data(), pending_.size(), &written);
  // The statement whose record holds the first byte that was not written:
  // the same whichever way the records were gathered.
  Where failed = where;
  for (const Place& p : places_)
    if (p.from <= written) failed = p.where;
  discard();
  if (err != 0)
    return write_failed(FatalError(failed, subject(), 0, "write failed: " + errno_text(err)));
  wrote(bytes);
}

void RecordSink::gather(bool on, Where where) {
  if (!console_) return;
  flush_each_record_ = !on;
  if (!on) flush(where);
}

void RecordSink::discard() {
  pending_.clear();
  places_.clear();
  pending_bytes_ = 0;
  fill_ = 0;
}

void RecordSink::add_span(const char* p, std::size_t size, Where where) {
  if (places_.empty() || places_.back().where.line != where.line ||
      places_.back().where.label != where.label)
    places_.push_back({pending_bytes_, where});
  pending_bytes_ += size;
  if (!pending_.empty()) {
    iovec& last = pending_.back();
    if (static_cast<const char*>(last.iov_base) + last.iov_len == p) {
      last.iov_len += size;
      return;
    }
  }
  pending_.push_back({const_cast<char*>(p), size});
}

// Room for `size` bytes at the end of the buffer, flushing first when full.
char* RecordSink::reserve(std::size_t size, Where where) {
  std::size_t all;
  char* p = room(size, all, where);
  add_span(p, size, where);
  fill_ += size;
  return p;
}

void RecordSink::emit_record(std::string_view chars, Where where) {
  char* p = emit_space(chars.size(), where);
  if (!chars.empty()) std::memcpy(p, chars.data(), chars.size());
  if (flush_each_record_) flush(where);
}

char* RecordSink::emit_space(std::size_t size, Where where) {
  char* p = reserve(size + 1, where);
  p[size] = '\n';
  return p;
}

void RecordSink::flush_full(Where where) {
  flush(where);
  // Nothing points into the buffer now.
  if (!console_ && buf_.size() < kLargeBufferSize) buf_.reset(kLargeBufferSize);
}

char* RecordSink::room(std::size_t least, std::size_t& room, Where where) {
  if (fill_ + least > buf_.size() || pending_.size() + 1 >= kMaxSpans ||
      pending_bytes_ + least > kMaxGather) {
    flush_full(where);
    if (least > buf_.size()) buf_.reset(least);
  }
  room = buf_.size() - fill_;
  return buf_.data() + fill_;
}

void RecordSink::appended(std::size_t bytes, Where where) {
  if (bytes == 0) return;
  add_span(buf_.data() + fill_, bytes, where);
  fill_ += bytes;
  if (flush_each_record_) flush(where);
}

void RecordSink::emit_repeated(std::string_view chars, std::int64_t count, Where where) {
  if (count <= 0) return;
  const std::size_t len = chars.size() + 1;
  if (flush_each_record_ || len > buf_.size() / 4) {
    for (std::int64_t i = 0; i < count; ++i) emit_record(chars, where);
    return;
  }
  while (count > 0) {
    std::size_t room = (buf_.size() - fill_) / len;
    if (room == 0) {
      flush_full(where);
      room = buf_.size() / len;
    }
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::int64_t>(count, static_cast<std::int64_t>(room)));
    // Place one copy, then double the copied run until n copies stand.
    char* p = reserve(n * len, where);
    if (!chars.empty()) std::memcpy(p, chars.data(), chars.size());
    p[chars.size()] = '\n';
    std::size_t done = 1;
    while (done < n) {
      const std::size_t k = std::min(done, n - done);
      std::memcpy(p + done * len, p, k * len);
      done += k;
    }
    count -= static_cast<std::int64_t>(n);
  }
}

void RecordSink::emit_constant(const char* bytes, std::size_t size, Where where) {
  if (size == 0) return;
  if (pending_.size() + 1 >= kMaxSpans || pending_bytes_ + size > kMaxGather) flush(where);
  add_span(bytes, size, where);
  if (flush_each_record_) flush(where);
}

}  // namespace wfmerge
