// An output file that replaces its target only when committed.
//
// The records go to a file that has no name yet, in the target's directory
// (where the file system offers such files; elsewhere to a named temporary
// file beside the target). commit() gives it a name and renames it over the
// target in one step. Until then nothing exists at the target's name, so a
// run that fails, is interrupted or is killed leaves the earlier file (or
// the missing target of a dangling link) exactly as it was. A named
// temporary file is removed on a failure or a signal, and only after its
// name has been checked to hold the very file this run made; whatever
// cannot be removed is named by leftover_note().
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
// - a link that leads to what standard output or standard error has open
//   (/dev/stdout, a link to the log that the console is appended to) is
//   written through that very descriptor: the file is never replaced, and
//   the records follow the console lines written before them;
// - other hard links to an existing file keep its old content.
//
// Where the file's size is known, its space is reserved before the first
// byte is written, so that a merge that cannot fit fails at once.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "files/record_sink.h"
#include "files/target.h"

namespace wfmerge {

// Told of the bytes that an output file writes: the progress line. A plain
// function, not a virtual one: the undefined-behaviour sanitizer's check of
// a virtual call needs a free descriptor, which a run at its descriptor
// limit lacks.
class WriteMeter {
 public:
  using Count = void (*)(WriteMeter& meter, std::uint64_t bytes);
  explicit WriteMeter(Count count) : count_(count) {}
  void add(std::uint64_t bytes) { count_(*this, bytes); }

 private:
  Count count_;
};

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
  // The file's data reach the disk before it is put in place, and its
  // directory entry after (fsync of both): the merged file survives a power
  // loss once the run has ended.
  bool sync = false;
  // The run's merged file: once it is in place, a signal or a failure after
  // it says so. False for a file written beside it (the summary).
  bool merged = true;
};

class OutputFile final : public RecordSink {
 public:
  // Creates the file that will replace `name`; `where` is the opening
  // statement. The bytes written are reported to `progress`.
  OutputFile(std::string_view name, Where where, WriteMeter* progress = nullptr,
             OutputPlan plan = {});
  ~OutputFile();

  // Flushes, closes and puts the file in place; `where` is the closing
  // statement. Afterwards nothing more may be written. A held failure is
  // thrown here. It is settle() and then place().
  void commit(Where where);
  // Everything of commit() but the rename: the file flushed (a held failure
  // thrown), trimmed, given the replaced file's permissions, synced where
  // asked, named beside the target, locked and closed. Only its rename is
  // left, which place() does: a run that puts several files in place
  // settles them all first, so that a failure before the first rename
  // replaces none. (A target written in place is done here.)
  void settle(Where where);
  void place(Where where);

  // Whether a failure is held (see OutputPlan::hold_faults).
  bool faulted() const { return held_ != nullptr; }
  // Whether it is written where it stands (a FIFO, a device), not renamed
  // into place.
  bool in_place() const { return in_place_; }

  // Whether this run's own new file is written, without a failure held:
  // not a target written in place, which cannot be written over.
  bool rewritable() const { return !in_place_ && held_ == nullptr; }
  // Reserves the space of a file of `size` bytes, for a file opened before
  // its size was known (a failure is held or thrown as a write's is).
  void reserve(std::uint64_t size, Where where);
  // Space reserved ahead of the bytes written, in steps, for a file opened
  // before its size is known: true once `upto` bytes are reserved (or where
  // the file system cannot reserve), false where the space cannot be had,
  // so that a writer can stop before the disk is full.
  bool reserve_ahead(std::uint64_t upto) { return upto <= reserved_ || extend_reservation(upto); }
  // Has commit() write `bytes` over the file's first bytes, written before
  // as a record of the same length: for a value known only once the rest
  // is written. Only for a rewritable() file.
  void overwrite_start(std::string_view bytes) { start_ = bytes; }

 private:
  std::string subject() const override;
  void wrote(std::size_t bytes) override;
  void write_failed(FatalError&& failure) override;
  [[noreturn]] void fail(Where where, const std::string& cause) const;
  [[noreturn]] void give_up(Where where, int err, const char* what);
  void open(Where where, std::uint64_t size);
  bool open_in_place(Where where, const struct stat& st, bool is_link);
  void create_beside_target(Where where, bool exists, const struct stat& st);
  int create_named(std::string& name, mode_t mode, int& err);
  bool shorten_prefix();
  void reserve_space(Where where, std::uint64_t size);
  bool extend_reservation(std::uint64_t upto);
  bool beyond_size_limit(std::uint64_t size);
  void trim_to_written(Where where);
  void name_and_close(Where where);
  void close_and_remove();
  void remove_temporary();
  void release_lock();
  std::string in_dir(const std::string& name) const;

  std::string name_;      // as the program names it
  std::string dir_path_;  // the directory of the file replaced
  std::string base_;      // the name of the file replaced, in that directory
  int dir_ = -1;          // that directory, open (AT_FDCWD: named through its path)
  std::string prefix_;    // the temporary names' part before their random letters
  std::string temp_;      // a temporary name in it that this run made, or empty
  dev_t temp_dev_ = 0;    // the file that temp_ names
  ino_t temp_ino_ = 0;
  int slot_ = -1;                    // registry slot of temp_ (signals.h)
  std::uint64_t reserved_ = 0;       // the bytes reserved (UINT64_MAX: no need to)
  std::uint64_t most_reserved_ = 0;  // the most that steps ahead reserved
  std::uint64_t size_limit_ = 0;     // the process's file-size limit, once looked up
  bool size_limit_known_ = false;
  struct stat replaced_ {};  // the file replaced, as found when this one was made
  bool replaces_ = false;    // there is one: its permissions go to this file
  int lock_fd_ = -1;         // holds the temporary file's lock while fd_ is closed
  bool unnamed_ = false;     // fd_ is a file without a name
  bool sized_ = false;       // the reservation set the file's size (no fallocate)
  // The file system cannot reserve: reserved_ is then the length up to
  // which the writes were found to fit.
  bool unreservable_ = false;
  bool in_place_ = false;  // fd_ is the target itself (FIFO, device, console stream)
  bool sync_ = false;
  bool merged_ = true;
  WriteMeter* progress_;
  bool hold_faults_;
  std::unique_ptr<FatalError> held_;  // the failure held, if any
  std::string start_;                 // written over the first bytes at commit
};

// The temporary files that this run made and could not remove (its
// directory made read-only meanwhile), each with its size; empty when none.
// A report of the run's end names them.
std::string leftover_note();

}  // namespace wfmerge
