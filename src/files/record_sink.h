// Where records are written: the console and output files.
//
// A sink gathers records in a buffer and hands them to the system in
// gather writes; bytes that stay valid for the whole run (a constant block
// of repeated records) can be handed over without being copied. A write
// that fails is a FatalError naming the statement whose record holds the
// first byte that could not be written, however the records were gathered:
// two writers of the same records at the same fault give the same report.
#pragma once

#include <sys/uio.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/fatal.h"
#include "base/raw_buffer.h"

namespace wfmerge {

class RecordSink {
 public:
  // From now on nothing written reaches the descriptor (--quiet).
  void silence() { discarding_ = true; }
  RecordSink(const RecordSink&) = delete;
  RecordSink& operator=(const RecordSink&) = delete;

  // Appends one record; the sink adds the line feed.
  void emit_record(std::string_view chars, Where where);
  // Appends a record of `size` characters that the caller fills in at the
  // place returned, before anything else is appended; the sink adds the
  // line feed. On the console it goes out with the next record or flush.
  char* emit_space(std::size_t size, Where where);
  // Room to append many records at once: at least `least` bytes at the
  // place returned, `room` set to all there is. The caller writes whole
  // records there, line feeds included, and then tells appended() how many
  // bytes it wrote (bytes past those may have been scribbled on; they are
  // not written). Nothing else may be appended in between.
  char* room(std::size_t least, std::size_t& room, Where where);
  void appended(std::size_t bytes, Where where);
  // Appends `count` copies of the same record.
  void emit_repeated(std::string_view chars, std::int64_t count, Where where);
  // Appends bytes (whole records, line feeds included) that stay unchanged
  // and in place until the run ends, or until a flush() that the caller
  // makes before it changes them; they are written without a copy.
  void emit_constant(const char* bytes, std::size_t size, Where where);
  // Hands everything gathered so far to the system.
  void flush(Where where);
  // The console hands over each record at once; for a run of lines that
  // a merge writes in one go, it may gather them instead: gather(true),
  // the lines, then gather(false, where), which hands them over a buffer
  // at a time. Nothing else is written meanwhile. Other sinks always
  // gather.
  void gather(bool on, Where where);

 protected:
  RecordSink(int fd, bool flush_each_record);
  ~RecordSink() = default;
  // Names the sink in reports: `standard output`, `output file "NAME"`.
  virtual std::string subject() const = 0;
  // Told before bytes go to the system, and of every run of bytes it took.
  virtual void writing() {}
  virtual void wrote(std::size_t /*bytes*/) {}
  // Forgets what is gathered and not yet written.
  void discard();
  // Told of a write that failed; throws it, unless the sink keeps it for
  // later and sets `discarding_`.
  virtual void write_failed(FatalError&& failure) { throw std::move(failure); }

  int fd_;
  bool discarding_ = false;  // whatever is written from now on is dropped

 private:
  char* reserve(std::size_t size, Where where);
  // Flushes what reached a limit of the buffer or of a write, and gives a
  // file the larger buffer.
  void flush_full(Where where);
  void add_span(const char* p, std::size_t size, Where where);

  const bool console_;      // made to hand over each record at once
  bool flush_each_record_;  // and doing so now
  RawBuffer buf_;
  std::size_t fill_ = 0;
  std::vector<iovec> pending_;  // what the next flush writes, in order
  std::size_t pending_bytes_ = 0;
  // The statements of the records pending: each from its first byte (an
  // offset into what the next flush writes) to the next one's.
  struct Place {
    std::size_t from;
    Where where;
  };
  std::vector<Place> places_;
};

}  // namespace wfmerge
