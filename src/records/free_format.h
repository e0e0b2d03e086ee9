// Free-format statements: console lines written item by item, and values
// read from records separated by blanks, commas or slashes.
//
// No operation here returns a failure. Each statement either does its whole
// job or throws a FatalError that names the statement's place, the file and
// record, and the problem.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "base/fatal.h"
#include "files/input_file.h"
#include "files/record_sink.h"
#include "text/text256.h"

namespace wfmerge {

// One item of a free-format write: a text or a signed integer.
struct FreeItem {
  FreeItem(std::string_view t) : text(t), is_text(true) {}    // NOLINT: items read naturally
  FreeItem(const char* t) : text(t), is_text(true) {}         // NOLINT
  FreeItem(const std::string& t) : text(t), is_text(true) {}  // NOLINT
  FreeItem(std::int32_t v) : value(v), is_text(false) {}      // NOLINT
  std::string_view text;
  std::int32_t value = 0;
  bool is_text;
};

// Writes one record: a leading blank, then the items; integers right-aligned
// in 11 columns and set off by one blank from any neighbour. No items: an
// empty record.
void write_free(RecordSink& sink, std::initializer_list<FreeItem> items, Where where);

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

// The first `count` values of a record that holds them separated by blanks
// alone, with no comma, slash, quote or repeat count among them, as the
// usual records do. False for a record that holds fewer, or another form:
// a free-format read takes such a statement the general way.
bool simple_values(std::string_view record, std::string_view* values, std::size_t count);

// One free-format read statement. No targets: passes over exactly one record.
// A target that meets a null value, or that a slash leaves without a value,
// keeps its content: the caller's variables must live as long as the
// program's do.
void read_free(InputFile& in, std::initializer_list<FreeTarget> targets, Where where);
void read_free(InputFile& in, const FreeTarget* targets, std::size_t count, Where where);
// The same statement when its first record, `first`, has already been taken
// from `in` (by a caller that tried a faster way of its own first).
void read_free(InputFile& in, std::string_view first, std::initializer_list<FreeTarget> targets,
               Where where);
// The same statement, telling which targets took a value: bit k is set when
// target k (k < 32) did.
std::uint32_t read_free_given(InputFile& in, std::initializer_list<FreeTarget> targets,
                              Where where);
// The same, when its first record, `first`, has already been taken.
std::uint32_t read_free_given(InputFile& in, std::string_view first,
                              std::initializer_list<FreeTarget> targets, Where where);

class FreeReader;

// One free-format read statement of `count` integer items, taken one at a
// time: for a list that is checked or written as it is read, and never
// held, whatever count it claims. The statement takes its first record at
// once (a list of no items passes over one record). Two lists may be read
// side by side, each on a file of its own.
class IntegerList {
 public:
  IntegerList(InputFile& in, std::int64_t count, Where where);
  ~IntegerList();
  IntegerList(const IntegerList&) = delete;
  IntegerList& operator=(const IntegerList&) = delete;

  // The next item into `value`, which keeps its content where the item
  // meets a null value or a slash has ended the list; whether it took a
  // value. After the last item: false, with nothing read.
  bool next(std::int32_t& value);
  // The next run of items that the list gives alike, at most `most` of
  // them: `count` items that each took `value` (true), or that each keep
  // their content (false), as a repeat count or a slash gives many at once.
  // Time follows the list's bytes, not the items it claims. After the last
  // item: false, with `count` 0.
  bool next_run(std::int32_t& value, std::int64_t most, std::int64_t& count);
  // Ends the statement: records after the one the list ended in are the
  // next statement's.
  void finish();

 private:
  InputFile& in_;
  std::int64_t left_;
  bool slashed_ = false;
  std::unique_ptr<FreeReader> reader_;
};

// One free-format read statement of `count` integer items, values[0] to
// values[count - 1], over as many records as they take: for a list too long
// to name item by item. Items that meet a null value, or that a slash
// leaves without a value, keep their content.
void read_free_integers(InputFile& in, std::int32_t* values, std::size_t count, Where where);

// The length of the undelimited value that begins `rec`: up to its first
// blank, comma, slash or its end.
std::size_t first_value_length(std::string_view rec);

}  // namespace wfmerge
