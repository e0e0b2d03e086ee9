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
// - a symbolic link is followed: the file it points to is replaced (or
//   created, for a dangling link) and the link stays as it is; a loop of
//   links is refused;
// - an existing file that the user may not write is refused, as an open
//   for writing would be; otherwise the new file takes the old one's
//   permission bits, and its owner and group where the process may set them;
// - a directory in the target's place is refused;
// - a target that exists and is neither a regular file nor a directory (a
//   FIFO, a terminal, /dev/null) is written in place, with nothing to keep;
// - other hard links to an existing file keep its old content.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "records/progress.h"
#include "records/record_sink.h"

namespace wfmerge {

class OutputFile final : public RecordSink {
 public:
  // Creates the temporary file that will replace `name`; `where` is the
  // opening statement. The bytes written are reported to `progress`.
  OutputFile(std::string_view name, Where where, Progress* progress = nullptr);
  ~OutputFile();

  // Flushes, closes and renames the file into place; `where` is the closing
  // statement. Afterwards nothing more may be written.
  void commit(Where where);

 private:
  std::string subject() const override;
  void wrote(std::size_t bytes) override;
  [[noreturn]] void fail(Where where, const std::string& cause) const;
  void remove_temporary();

  std::string name_;    // as the program names it
  std::string target_;  // the file that is replaced: name_ with its links followed
  std::string temp_;    // empty when the target is written in place
  int slot_ = -1;       // registry slot of the unfinished temporary file
  Progress* progress_;
};

// Makes every signal that would end the process remove the unfinished
// output files first and say whether the output was already in place; a
// closed pipe on standard output and a file-size limit become reported
// write failures instead of silent deaths.
void install_signal_handlers();

}  // namespace wfmerge
