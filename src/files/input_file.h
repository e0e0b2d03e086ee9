// A block file read one record at a time.
//
// Opening never creates a file, and takes only regular files, since every
// block file is read twice: a missing file, a directory, a FIFO or device,
// or an empty name is a FatalError. Records are found in a read buffer and
// handed out as views, never copied; the end of the file met by a statement
// that needs a record is a FatalError that names the last record read, and
// so is a record longer than kMaxRecord.
//
// Any number of block files can be open at once, whatever the process's
// limit on descriptors: when an open meets the limit, the file read most
// recently gives its descriptor up, and is opened again where it stopped
// when it next reads, once its identity (FileIdentity) shows that it is
// still the file it was. Files read in turn, over and over (a block each
// at every point of the merge), then keep a stable set open and open again only the
// ones beyond it: the file just read is the one needed last.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "base/fatal.h"
#include "base/raw_buffer.h"
#include "files/identity.h"
#include "text/text256.h"

namespace wfmerge {

// No descriptor left to open a block file, and no other block file open
// that could give one up.
class OutOfDescriptors : public FatalError {
 public:
  using FatalError::FatalError;
};

// The read buffers of all open block files share one budget, so that the
// memory of a merge does not grow with the number of its blocks: each reads
// in blocks of the budget divided among the files open (or planned, see
// SharedReads), between 4 KiB and 128 KiB, and no larger than the file was
// when it was opened (in steps of 512 bytes). A buffer grown for one long record is handed back
// once that record is used.
class InputFile {
 public:
  // Far above any real record; a longer one is not a text file's.
  static constexpr std::size_t kMaxRecord = std::size_t{1} << 20;
  static constexpr std::size_t kReadBudget = std::size_t{2} << 20;
  static constexpr std::size_t kMaxReadBlock = std::size_t{1} << 17;
  static constexpr std::size_t kMinReadBlock = std::size_t{1} << 12;
  // What a file that yields its buffer keeps of the bytes not yet taken: at
  // most kMostKept each, and kKeptBudget among all the files open.
  static constexpr std::size_t kMostKept = 256;
  static constexpr std::size_t kKeptBudget = std::size_t{1} << 20;

  // While one lives, buffers are sized as if `count` files were open: for a
  // caller that is about to open that many and keep them open together.
  class SharedReads {
   public:
    explicit SharedReads(std::size_t count);
    ~SharedReads();
    SharedReads(const SharedReads&) = delete;
    SharedReads& operator=(const SharedReads&) = delete;

   private:
    std::size_t before_;
  };

  // Closes the descriptor of the block file read most recently, to be
  // opened again when it next reads: for an open elsewhere that met the
  // limit on descriptors. False when no block file holds one.
  static bool give_up_descriptor() { return park_newest(nullptr); }

  // The bytes each file now reads at a time, for a file of `file_size`.
  static std::size_t read_block(std::uint64_t file_size = UINT64_MAX);
  // The bytes of read buffer this file holds.
  std::size_t buffer_size() const { return buf_.size(); }

  // Opens `name` for reading; `where` is the opening statement. With
  // `expected` (which must outlive the file), the file must still be what
  // it was then (check_unchanged, and every reopening); otherwise what it is
  // now.
  InputFile(std::string_view name, Where where, const FileIdentity* expected = nullptr);
  ~InputFile();
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&&) = delete;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // The next record without its line end (a carriage return before the line
  // feed, or at the very end of the file, is dropped). The view stays valid
  // until the next take_record.
  std::string_view take_record(Where where);
  // Whether no record is left after those taken, reading on to find out
  // (`where` names the statement that asks): for a format whose count of
  // records is where its file ends.
  bool at_end(Where where);

  // For a reader that takes many short records at a time straight from
  // the read buffer: the bytes read but not yet taken (possibly none, and
  // possibly ending within a record), with `lead` set to how many bytes
  // before them the buffer holds too (records taken already, which may be
  // looked at). take_buffered then takes `records` whole records, `bytes`
  // bytes with their line feeds, from their start.
  std::string_view buffered(std::size_t& lead) {
    if (!rest_.empty()) restore();
    if (grown_) hand_back();
    lead = begin_;
    return {buf_.data() + begin_, end_ - begin_};
  }
  void take_buffered(std::size_t bytes, std::int64_t records) {
    begin_ += bytes;
    if (scan_ < begin_) scan_ = begin_;
    records_ += records;
  }

  // A statement is done with its records: a buffer grown for a long one is
  // given back at once, so that files read in turn do not each hold one.
  // The last view taken is invalid afterwards.
  void end_statement() {
    if (grown_) hand_back();
  }

  // Gives the read buffer up until the file next reads: what was read but
  // not yet taken is read again then. For a file that waits while many
  // others read, so that memory does not grow with the files open. Views
  // taken before are invalid afterwards.
  void yield_buffer();
  // Whether so many files are open at once (or planned) that each should
  // yield its buffer at the end of its turn.
  static bool crowded();

  // The file as it was found when opened.
  const FileIdentity& identity() const { return found_; }
  // A FileChanged (at `where`) if the file is no longer what it was.
  void check_unchanged(Where where) const;

  // Whether the record last taken is the file's last and had no line feed:
  // where a file was cut short, its last record ends early.
  bool last_unterminated() const { return unterminated_; }
  // That record's length, once last_unterminated().
  std::size_t unterminated_length() const { return unterminated_length_; }

  // The bytes of the file read so far.
  std::uint64_t bytes_read() const { return pos_; }

  // Where the next record begins: its offset in the file and the records
  // taken before it.
  struct Mark {
    std::uint64_t offset = 0;
    std::int64_t records = 0;
  };
  Mark mark() const { return {pos_ - (end_ - begin_) - rest_.size(), records_}; }
  // Reads on from `at`, a mark of this same file, as if the records before
  // it had just been taken; what is read but not yet taken is dropped. For
  // a reader that already knows what those records hold.
  void resume(const Mark& at);

  // Records taken so far; the last one taken is record number records().
  std::int64_t records() const { return records_; }
  const std::string& name() const { return name_; }

  // A FatalError about this file: `file "NAME"[, record R]: cause`.
  [[noreturn]] void fail(Where where, std::int64_t record, std::string_view cause) const;

 private:
  std::string_view next_in_buffer();
  std::string_view checked_length(std::string_view rec, Where where) const;
  void read_more(Where where);
  void hand_back();
  void reopen(Where where);
  void enlist();
  void delist();
  static bool park_newest(const InputFile* except);
  static void give_back(RawBuffer buf);
  void restore();
  [[noreturn]] void changed(Where where, const std::string& how) const;

  int fd_ = -1;  // -1 while parked (or after a move)
  bool alive_ = false;
  std::uint64_t size_at_open_ = 0;
  std::uint64_t pos_ = 0;  // the file offset of the next read
  // What the file must still be: the identity given at the open, which
  // outlives the file, or else the one found then.
  const FileIdentity& expected() const { return expected_ != nullptr ? *expected_ : found_; }

  FileIdentity found_;                      // at the open
  const FileIdentity* expected_ = nullptr;  // given at the open, or none
  std::string name_;
  // The files that hold a descriptor, the most recently read first.
  InputFile* newer_ = nullptr;
  InputFile* older_ = nullptr;
  RawBuffer buf_;  // allocated at the first read
  // Bytes [begin_, end_) are read but not yet taken; `scan_` is where the
  // search for the next line feed resumes.
  std::size_t begin_ = 0, end_ = 0, scan_ = 0;
  bool at_eof_ = false;
  bool unterminated_ = false;
  std::size_t unterminated_length_ = 0;
  bool grown_ = false;  // the buffer is larger than a block, for a long record
  // While the buffer is yielded: the few bytes read and not yet taken,
  // kept rather than read again.
  std::string rest_;
  std::int64_t records_ = 0;
};

// Raises the process's soft limit on open files towards its hard limit, as
// far as `files` block files open at once, beside the descriptors the run
// inherited and its own few, can use it.
void widen_descriptor_limit(std::size_t files);

// The file that command-line argument number `position` names: the text
// without its trailing blanks, which no file name here ends with. A name of
// more than 256 characters is refused (a FatalError at `where`), never cut.
std::string block_file_name(std::string_view argument, int position, Where where);

}  // namespace wfmerge
