// Edit patterns: fixed-column records written and read through a pattern
// text such as "(f15.10,sp,f15.10)".
//
// A statement walks its pattern once per record, reusing the last group (or
// the whole pattern) while values remain. Writing never fails on a value: a
// field too narrow for it is filled with asterisks. Reading throws a
// FatalError on a bad field or at the end of the file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/fatal.h"
#include "files/input_file.h"
#include "files/record_sink.h"

namespace wfmerge {

class EditPattern {
 public:
  // Parses a pattern text; nullopt (and *error) when it is not one.
  static std::optional<EditPattern> parse(std::string_view text, std::string* error = nullptr);
  // Parses one of the program's constant pattern texts; a text that is not
  // a pattern is a failure of the program itself.
  static EditPattern constant(std::string_view text);

  // Groups nest at most this deep (the pattern's own parentheses count).
  static constexpr int kMaxDepth = 16;

  enum class Op : std::uint8_t {
    IntField,    // a = width
    RealField,   // a = width, b = fraction digits
    TextField,   // a = width
    Skip,        // a = columns
    Literal,     // a = index into literals
    Plus,        // SP
    Slash,       // record break
    GroupBegin,  // a = repeat count, b = index of the matching GroupEnd
    GroupEnd,    // a = index of the matching GroupBegin
  };
  struct Element {
    Op op;
    std::int32_t a = 0;
    std::int32_t b = 0;
  };

  const std::string& text() const { return text_; }
  const std::vector<Element>& elements() const { return elements_; }
  const std::string& literal(int i) const { return literals_[static_cast<std::size_t>(i)]; }
  // Where the walk resumes when values remain at the closing parenthesis:
  // the index of the last top-level group's GroupBegin, or 0.
  int reversion() const { return reversion_; }
  // Whether the stretch from the reversion point holds a field element, so
  // that values left at the closing parenthesis can be taken.
  bool reusable() const { return reusable_; }
  // Values one pass from the reversion point to the end takes, when that
  // stretch holds fields and no record break (else 0).
  int pass_values() const { return pass_values_; }

  // One pass over the pattern laid out in advance, groups expanded, when it
  // holds only F fields, literals, skips and SP (else `steps` is empty):
  // each step with the column (from 0) where it writes, the record's
  // length, and the values the pass takes.
  struct Step {
    Op op;
    std::int32_t column, a, b;
  };
  struct FlatPass {
    std::vector<Step> steps;
    int length = 0;
    int values = 0;
  };
  // The pass from the reversion point, which every later record repeats.
  const FlatPass& flat_pass() const { return flat_pass_; }
  // The first pass, from the start of the pattern.
  const FlatPass& flat_start() const { return flat_start_; }
  // The first pass laid out the same way where it may also hold A fields
  // (a step each, `a` the width); for a caller that fills a record of
  // texts and reals itself.
  const FlatPass& flat_record() const { return flat_record_; }

 private:
  std::string text_;
  std::vector<Element> elements_;
  std::vector<std::string> literals_;
  int reversion_ = 0;
  bool reusable_ = false;
  int pass_values_ = 0;
  FlatPass flat_pass_;
  FlatPass flat_start_;
  FlatPass flat_record_;
  friend class PatternParser;
};

// The values of one edited write, in order. Arrays are referenced, not
// copied: `strided` walks `cols` runs of `run` doubles, `stride` apart.
class WriteList {
 public:
  struct Segment {
    enum class Kind : std::uint8_t { Integer, Reals, Repeat, Text } kind;
    std::int64_t integer = 0;
    const double* reals = nullptr;
    std::int64_t run = 0, cols = 0, stride = 0;
    double value = 0;  // Repeat: `run` copies of it
    const char* text = nullptr;
  };
  void clear() { segments_.clear(); }
  WriteList& integer(std::int64_t v);
  WriteList& real(double v);
  WriteList& reals(const double* p, std::int64_t count);
  WriteList& strided(const double* p, std::int64_t run, std::int64_t cols, std::int64_t stride);
  WriteList& repeat(double v, std::int64_t count);
  WriteList& text(const char* p, std::int64_t length);
  const std::vector<Segment>& segments() const { return segments_; }

 private:
  std::vector<Segment> segments_;
};

// The destinations of one edited read, in order; arrays as in WriteList.
class ReadList {
 public:
  struct Segment {
    double* reals;
    std::int64_t run, cols, stride;
  };
  void clear() { segments_.clear(); }
  ReadList& real(double* p) { return strided(p, 1, 1, 1); }
  ReadList& reals(double* p, std::int64_t count) { return strided(p, count, 1, count); }
  ReadList& strided(double* p, std::int64_t run, std::int64_t cols, std::int64_t stride);
  const std::vector<Segment>& segments() const { return segments_; }

 private:
  std::vector<Segment> segments_;
};

// One write statement: one or more complete records on `sink`.
void write_edited(RecordSink& sink, const EditPattern& pattern, const WriteList& values,
                  Where where);
// One read statement: every destination receives a value.
void read_edited(InputFile& in, const EditPattern& pattern, const ReadList& targets, Where where);

}  // namespace wfmerge
