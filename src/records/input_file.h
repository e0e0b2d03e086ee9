// A block file read one record at a time.
//
// Opening never creates a file, and takes only regular files, since every
// block file is read twice: a missing file, a directory, a FIFO or device,
// or an empty name is a FatalError. Records are found in a read buffer and
// handed out as views, never copied; the end of the file met by a statement
// that needs a record is a FatalError that names the last record read, and
// so is a record longer than kMaxRecord.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/fatal.h"
#include "records/text256.h"

namespace wfmerge {

class InputFile {
 public:
  // Far above any real record; a longer one is not a text file's.
  static constexpr std::size_t kMaxRecord = std::size_t{1} << 20;

  // Opens `name` for reading; `where` is the opening statement.
  InputFile(std::string_view name, Where where);
  ~InputFile();
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&&) = delete;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // The next record without its line end (a carriage return before the line
  // feed, or at the very end of the file, is dropped). The view stays valid
  // until the next take_record.
  std::string_view take_record(Where where);

  // Whether the record last taken is the file's last and had no line feed:
  // where a file was cut short, its last record ends early.
  bool last_unterminated() const { return unterminated_; }

  // Records taken so far; the last one taken is record number records().
  std::int64_t records() const { return records_; }
  const std::string& name() const { return name_; }

  // A FatalError about this file: `file "NAME"[, record R]: cause`.
  [[noreturn]] void fail(Where where, std::int64_t record, std::string_view cause) const;

 private:
  std::string_view next_in_buffer();
  std::string_view checked_length(std::string_view rec, Where where) const;
  void read_more(Where where);

  int fd_ = -1;
  std::string name_;
  std::vector<char> buf_;
  // Bytes [begin_, end_) are read but not yet taken; `scan_` is where the
  // search for the next line feed resumes.
  std::size_t begin_ = 0, end_ = 0, scan_ = 0;
  bool at_eof_ = false;
  bool unterminated_ = false;
  std::int64_t records_ = 0;
};

// The file that command-line argument number `position` names: the text
// without its trailing blanks, which no file name here ends with. A name of
// more than 256 characters is refused (a FatalError at `where`), never cut.
std::string block_file_name(std::string_view argument, int position, Where where);

}  // namespace wfmerge
