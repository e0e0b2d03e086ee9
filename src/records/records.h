// Record layer: the text input and output on which every merge is built.
//
// Promise: no operation here returns a failure. Each statement either does its
// whole job or ends the run with a fatal report on standard error (exit status
// kFatalStatus), after every stream has been flushed and closed. An output file
// replaces an existing file of its name only when the run does not fail.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/text256.h"

namespace wfmerge {

// The place of a statement in the program: a source label and a fixed line
// number. Fatal reports name both.
struct Where {
  const char* label;
  int line;
};

inline constexpr int kFatalStatus = 2;

// ---------------------------------------------------------------- streams

enum class StreamKind : std::uint8_t { Console, Input, Output };

class RecordStream;

RecordStream& console();
RecordStream& input_stream();
RecordStream& output_stream();

// Connects the input stream to the file named by `name` without its trailing
// blanks. A missing file, a directory or an empty name is a fatal report.
void open_input(const Text256& name, Where where);
// Connects the output stream to a new file that will replace `name` in the
// current directory once the stream is closed or the run ends normally.
void open_output(std::string_view name, Where where);
// Disconnects the input or output stream; output records are then in place.
void close_stream(RecordStream& stream, Where where);

// Appends one record (the stream adds the line feed).
void emit_record(RecordStream& stream, std::string_view chars, Where where);
// Appends `count` copies of the same record.
void emit_record_repeated(RecordStream& stream, std::string_view chars, std::int64_t count,
                          Where where);
// Takes the next record of the input stream without its line end (a carriage
// return before the line feed is dropped). End of file is a fatal report.
// The view stays valid until the next take_record on the stream.
std::string_view take_record(RecordStream& stream, Where where);

// ---------------------------------------------------------------- ends of the run

// Ends the run with status 0 after closing every stream normally.
[[noreturn]] void quiet_stop();
// Ends the run normally (status 0) after closing every stream.
[[noreturn]] void normal_end();
// Zero-filled storage of `bytes` bytes (1 byte is requested for 0). When the
// system refuses: "<label>:<line>: Error allocating <bytes> bytes: <reason>".
void* allocate_array(std::uint64_t bytes, Where where);
void release_array(void* storage);
// The size-overflow report.
[[noreturn]] void fatal_overflow();
// A fatal report about the content of a block file that was read without
// error but lies outside what the program can handle.
[[noreturn]] void fatal_input(std::string_view file_name, Where where, std::string_view problem);

// A failure of the program itself (an exception that should never occur),
// reported like any other fatal error so that no output is damaged.
[[noreturn]] void fatal_internal(std::string_view what);

// For fuzzers and in-process tests: called, after the streams are closed,
// instead of ending the process. It must not return (it may throw or jump).
using RunEndHook = void (*)(int status);
void set_run_end_hook(RunEndHook hook);

// Makes SIGINT, SIGTERM and SIGHUP remove an unfinished output file, and a
// closed pipe on standard output a reported write failure.
void install_signal_handlers();

// ---------------------------------------------------------------- free format

// One item of a free-format write: a text or a signed integer.
struct FreeItem {
  FreeItem(std::string_view t) : text(t), is_text(true) {}  // NOLINT: items read naturally
  FreeItem(const char* t) : text(t), is_text(true) {}       // NOLINT
  FreeItem(std::int32_t v) : value(v), is_text(false) {}    // NOLINT
  std::string_view text;
  std::int32_t value = 0;
  bool is_text;
};

// Writes one record: a leading blank, then the items; integers right-aligned
// in 11 columns and set off by one blank from any neighbour. No items: an
// empty record.
void write_free(RecordStream& stream, std::initializer_list<FreeItem> items, Where where);

// One destination of a free-format read.
struct FreeTarget {
  enum class Kind : std::uint8_t { Integer, Real, Text };
  static FreeTarget integer(std::int32_t* p) { return {Kind::Integer, p, nullptr, nullptr, 0}; }
  static FreeTarget real(double* p) { return {Kind::Real, nullptr, p, nullptr, 0}; }
  static FreeTarget text(char* p, int length) { return {Kind::Text, nullptr, nullptr, p, length}; }
  static FreeTarget text(Text256* t) { return text(t->data(), Text256::kLength); }
  Kind kind;
  std::int32_t* i;
  double* r;
  char* t;
  int length;
};

// One free-format read statement on the input stream. No targets: passes over
// exactly one record.
void read_free(RecordStream& stream, std::initializer_list<FreeTarget> targets, Where where);
void read_free(RecordStream& stream, const FreeTarget* targets, std::size_t count, Where where);

}  // namespace wfmerge

#include "records/edit_pattern.h"  // edited statements, part of this interface
