// The progress line of a long merge on a terminal.
//
// When standard error is a terminal (and TERM names one that can erase a
// line: not "dumb", not unset) and a merge has run for more than about a
// second, one line there shows the bytes of the merged file written so far,
// its size and the rate, rewritten in place, and is removed at the end; or,
// while the blocks are read again after a fault, how far that has come. It
// never shows 100% (the file is complete only when it is in place), and is
// not drawn again once the merge has said that it writes its file. When
// standard error is a file or a pipe nothing is ever written to it.
#pragma once

#include <chrono>
#include <cstdint>

#include "files/output_file.h"

namespace wfmerge {

class Progress final : public WriteMeter {
 public:
  // Shown on `fd` only when it is a terminal, and one that `can_erase`
  // (it can go back to a line's start and erase it, which a terminal of
  // unknown kind may not).
  Progress(int fd, bool can_erase);
  ~Progress() { clear(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // The line is never shown in this run (--quiet, --no-progress).
  void silence() {
    clear();
    enabled_ = false;
  }
  // A file of `bytes` bytes is about to be written.
  void set_total(std::uint64_t bytes) {
    total_ = bytes;
    done_ = 0;
    reading_ = nullptr;
  }
  // `bytes` more of it have been written.
  void add(std::uint64_t bytes);
  // The blocks, `bytes` in all, are about to be read in full, for what
  // `verb` says ("checking" them after a fault); reached() tells how far.
  void set_reading(std::uint64_t bytes, const char* verb) {
    total_ = bytes;
    done_ = 0;
    reading_ = verb;
  }
  void reached(std::uint64_t bytes) {
    if (bytes > done_) add(bytes - done_);
  }
  // The merge writes its file now: the line is removed and not drawn again.
  void finish() {
    clear();
    finished_ = true;
  }
  // Removes the line, before anything else is written to the terminal.
  void clear();

 private:
  using Clock = std::chrono::steady_clock;
  void show(Clock::time_point now);

  int fd_;
  bool enabled_;
  Clock::time_point start_;
  Clock::time_point last_;
  std::uint64_t total_ = 0;
  std::uint64_t done_ = 0;
  const char* reading_ = nullptr;  // what the blocks are read for, or null: writing
  bool finished_ = false;
};

}  // namespace wfmerge
