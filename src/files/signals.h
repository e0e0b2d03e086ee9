// Signals that end the process, and what a run leaves behind when one comes.
//
// The handlers remove every named temporary file that an unfinished output
// file registered here (after checking that the name still holds that very
// file), say on standard error whether the merged file was already in
// place, and end the process by the same signal. A closed pipe and a
// file-size limit do not end it: the write that meets them fails and is
// reported. A signal that the caller ignored stays ignored.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace wfmerge {

void install_signal_handlers();

// While one lives, the handled signals wait: a handler then finds a
// temporary file either registered or gone, a replacement either done or
// not begun.
class HeldSignals {
 public:
  HeldSignals();
  ~HeldSignals();
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

 private:
  sigset_t previous_;
};

// A temporary file named `name` in the directory open as `dir`, which is
// file (dev, ino); `shown` names it in messages. Call with the signals held.
// Returns the registry slot, or -1 when none is free or a name does not fit
// (the file is then still removed on a failure, only not on a signal).
int register_temporary(int dir, const std::string& name, const std::string& shown, dev_t dev,
                       ino_t ino);
// Forgets a slot (the file is gone or has been put in place); -1 is none.
// Call with the signals held.
void forget_temporary(int slot);

// A file of an earlier run that this run is to replace, at `path` (dev,
// ino): a summary, which must never outlive the run it does not describe.
// A signal removes it, if its name still holds it; so does
// remove_stale() where the run could not write its own. One at a time.
void register_stale(const std::string& path, dev_t dev, ino_t ino);
void remove_stale();
// The run's own file has replaced it: nothing is to be removed any more.
void forget_stale();

// Whether a line stands on the terminal (the progress line) that a signal's
// message must erase first; its writer says so as it draws and removes it.
void note_line_shown(bool shown);

// The merged file `name` is in place: a signal from now on says so.
void note_committed(const std::string& name);
// The merged files put in place by this run, in order (none, one, or each
// kind of a block set's).
std::vector<std::string> committed_outputs();
// "the merged file was already put in place as "NAME"" (or the files'), for
// a report after a commit; empty where none is in place.
std::string placed_note();

}  // namespace wfmerge
