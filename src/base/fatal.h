// How a run fails: one exception type, thrown by the operation that met the
// failure and turned into the one report line by the process entry.
//
// Nothing in the program ends the process itself. A failure becomes a
// FatalError that unwinds to `main`, which writes FatalError::report() on
// standard error and ends with kFatalStatus; the objects that own files
// clean up on the way (an unfinished output file is removed). A QuietStop
// unwinds the same way and ends the run with status 0.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace wfmerge {

// The place of a statement in the program: a source label and a fixed line
// number. Reports name both.
struct Where {
  const char* label;
  int line;
};

inline constexpr int kFatalStatus = 2;

class FatalError : public std::exception {
 public:
  // A failure of a statement on a stream or file. `subject` names it
  // (`file "b1.mat"`, `standard output`); `record` is the 1-based record the
  // failure concerns, or 0 for none.
  FatalError(Where where, std::string subject, std::int64_t record, std::string cause);

  // "Error allocating <bytes> bytes: <reason of errno err>".
  static FatalError allocation(Where where, std::uint64_t bytes, int err);
  // The size-overflow report, which names no place.
  static FatalError overflow();
  // A failure of the program itself, reported like any other.
  static FatalError internal(std::string_view what);
  // A command line that names no merge: `text` is the whole report.
  static FatalError usage(std::string text) { return FatalError(std::move(text)); }

  // The whole report line, "wfmerge: ...", with its line feed.
  const std::string& report() const { return report_; }
  const char* what() const noexcept override { return report_.c_str(); }

  // Appends "; `note`" to the report line.
  void add_note(std::string_view note);

 private:
  explicit FatalError(std::string report) : report_(std::move(report)) {}
  std::string report_;
};

// The run ends early with status 0 and no report.
struct QuietStop {};

// A run that --strict refuses: what it would have warned of is written as
// errors, nothing is replaced, and the run ends with kRefusedStatus.
inline constexpr int kRefusedStatus = 1;
struct Refusal {};

// `text` in double quotes, unprintable bytes escaped and long texts cut, fit
// to be shown in a one-line report.
std::string quoted(std::string_view text);

// "1 record", "2 records": a count and its noun, in the plural but for 1.
std::string counted(std::int64_t count, std::string_view noun);

// The system's text for an errno value.
std::string errno_text(int err);

}  // namespace wfmerge
