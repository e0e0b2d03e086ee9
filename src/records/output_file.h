// An output file that replaces its target only when committed.
//
// The records go to a temporary file beside the target; commit() flushes,
// closes and renames it over the target in one step. An OutputFile that is
// destroyed uncommitted (a failure unwinding past it) removes its temporary
// file, so an earlier file of the target's name stays exactly as it was.
// A signal that ends the process removes the temporary file too.
#pragma once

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

  std::string name_;
  std::string temp_;
  int slot_ = -1;  // registry slot of the unfinished temporary file
  Progress* progress_;
};

// Makes the signals that end the process remove every unfinished output
// file first, and a closed pipe on standard output a reported write failure.
void install_signal_handlers();

}  // namespace wfmerge
