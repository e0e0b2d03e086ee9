// An output file that replaces its target only when committed.
//
// The records go to a temporary file beside the target; commit() flushes,
// closes and renames it over the target in one step. An OutputFile that is
// destroyed uncommitted (a failure unwinding past it) removes its temporary
// file, so an earlier file of the target's name stays exactly as it was.
// A signal that ends the process removes the temporary file too.
//
// The replacement behaves as writing the file in place would, as far as
// safety allows:
// - a symbolic link is followed, by the system's own resolution of the name
//   (so with the protections it applies to links in shared directories):
//   the file it points to is replaced (or created, for a dangling link) and
//   the link stays as it is; a loop of links is refused;
// - an existing file that the user may not write is refused, as an open
//   for writing would be; otherwise the new file takes the old one's
//   permission bits, and its owner and group where the process may set them;
// - a directory in the target's place is refused;
// - a target that exists and is neither a regular file nor a directory (a
//   FIFO, a terminal, /dev/null) is written in place through its name, with
//   nothing to keep;
// - other hard links to an existing file keep its old content.
//
// Where the file's size is known, its space is reserved before the first
// byte is written, so that a merge that cannot fit fails at once.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "records/progress.h"
#include "records/record_sink.h"

namespace wfmerge {

// How an output file is to be written.
struct OutputPlan {
  // The bytes it will hold, reserved before the first is written; 0 when
  // not known.
  std::uint64_t size = 0;
  // A failure to open or write it is held instead of thrown: from then on
  // whatever is written is dropped, and commit() throws the failure. For a
  // writer that must still read all its input before a failure of the
  // output may be reported.
  bool hold_faults = false;
};

class OutputFile final : public RecordSink {
 public:
  // Creates the temporary file that will replace `name`; `where` is the
  // opening statement. The bytes written are reported to `progress`.
  OutputFile(std::string_view name, Where where, Progress* progress = nullptr,
             OutputPlan plan = {});
  ~OutputFile();

  // Flushes, closes and renames the file into place; `where` is the closing
  // statement. Afterwards nothing more may be written. A held failure is
  // thrown here.
  void commit(Where where);

  // Whether a failure is held (see OutputPlan::hold_faults).
  bool faulted() const { return held_ != nullptr; }

 private:
  std::string subject() const override;
  void wrote(std::size_t bytes) override;
  void write_failed(FatalError&& failure) override;
  [[noreturn]] void fail(Where where, const std::string& cause) const;
  void open(Where where, std::uint64_t size);
  void reserve_space(Where where, std::uint64_t size);
  void close_and_remove();
  void remove_temporary();

  std::string name_;    // as the program names it
  std::string target_;  // the file that is replaced: name_ with its links followed
  std::string temp_;    // empty when the target is written in place
  int slot_ = -1;       // registry slot of the unfinished temporary file
  Progress* progress_;
  bool hold_faults_;
  std::unique_ptr<FatalError> held_;  // the failure held, if any
  bool created_target_ = false;       // a dangling link's target, made here
};

// Refuses (a FatalError at `where`) an output file `name` that exists and
// could be written but not replaced: a file of another user in a sticky
// directory (such as /tmp), where only the file's owner, the directory's
// owner or a privileged user may rename over it. Merges ask this before
// they read their blocks a second time.
void check_replaceable(std::string_view name, Where where);

// Makes every signal that would end the process remove the unfinished
// output files first and say whether the output was already in place; a
// closed pipe on standard output and a file-size limit become reported
// write failures instead of silent deaths.
void install_signal_handlers();

}  // namespace wfmerge
