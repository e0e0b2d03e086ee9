// What the environment asks of a run, read once at its start: nothing below
// the driver reads the environment.
#pragma once

namespace wfmerge {

struct Settings {
  // WFMERGE_SEQUENTIAL=1: pass 2 in the order of the program's statements,
  // without a streamed try (for tests).
  bool sequential = false;
  // WFMERGE_SCALAR=1: the scalar twins of the vector kernels, for the whole
  // run (for tests).
  bool scalar = false;
  // POSIXLY_CORRECT set: options end at the mode word.
  bool posixly_correct = false;
  // TERM names a terminal that can take the progress line (it can go back
  // to a line's start and erase it: set, and not "dumb").
  bool terminal_can_erase = false;

  // The settings that the process's environment gives.
  static Settings from_environment();
  // Puts the settings that act before any merge into effect: the kernels'
  // width.
  void apply() const;
};

}  // namespace wfmerge
