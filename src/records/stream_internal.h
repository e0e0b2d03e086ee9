// Internals of the record layer shared by its source files: the stream
// object and the fatal I/O report.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/records.h"

namespace wfmerge {

class RecordStream {
 public:
  RecordStream(StreamKind kind, int number) : kind(kind), number(number) {}

  StreamKind kind;
  int number;             // 6 console, 27 input, 40 output
  std::string file_name;  // trimmed name; empty for the console
  bool connected = false;
  int fd = -1;
  std::int64_t records = 0;  // records taken (input) or written (output)

  // Input: bytes [begin, end) of `buf` are read but not yet taken; `scan` is
  // where the search for the next line feed resumes.
  std::vector<char> buf;
  std::size_t begin = 0, end = 0, scan = 0;
  bool at_eof = false;

  // Output: the temporary file that replaces `file_name` on a normal close.
  std::string temp_name;
  std::size_t fill = 0;
};

// Ends the run with the fatal I/O report: "<label>:<line>: <stream>[, record
// N]: <cause>". `record` is the 1-based record the failure concerns, or 0.
[[noreturn]] void fatal_io(const RecordStream& stream, Where where, std::int64_t record,
                           std::string_view cause);

// Writes all of `data` to `fd`, retrying after short writes and
// interruptions. Returns 0 or the errno of the failure.
int write_all(int fd, const char* data, std::size_t size);

// `text` in double quotes, with unprintable bytes escaped and long texts cut,
// fit to be shown in a one-line report.
std::string quoted(std::string_view text);

}  // namespace wfmerge
