// The walk of an edit pattern, for writing and for reading.
#include <cstring>
#include <string>

#include "base/fatal.h"
#include "files/input_file.h"
#include "files/record_sink.h"
#include "records/edit_pattern.h"
#include "text/decimal.h"
#include "text/fixed_format.h"
#include "text/text256.h"

namespace wfmerge {

namespace {

using Op = EditPattern::Op;

// Runs the elements from `from` to the end of the pattern once, groups with
// their repeat counts. Returns false when a field element finds no value
// left, which ends the statement.
template <class Visitor>
bool run_elements(const EditPattern& p, int from, Visitor& v) {
  const auto& el = p.elements();
  struct Frame {
    int begin;
    int remaining;
  };
  // One frame per open group: the parser admits no deeper nesting.
  Frame stack[EditPattern::kMaxDepth];
  int depth = 0;
  const int n = static_cast<int>(el.size());
  for (int pc = from; pc < n; ++pc) {
    const EditPattern::Element& e = el[static_cast<std::size_t>(pc)];
    switch (e.op) {
      case Op::IntField:
      case Op::RealField:
      case Op::TextField:
        if (!v.has_value()) return false;
        v.field(e);
        break;
      case Op::Skip:
        v.skip(e.a);
        break;
      case Op::Literal:
        v.literal(p.literal(e.a));
        break;
      case Op::Plus:
        v.plus();
        break;
      case Op::Slash:
        v.slash();
        break;
      case Op::GroupBegin:
        stack[depth++] = {pc, e.a};
        break;
      case Op::GroupEnd:
        if (--stack[depth - 1].remaining > 0) {
          pc = stack[depth - 1].begin;
        } else {
          --depth;
        }
        break;
    }
  }
  return true;
}

// One statement: the walk, reversion while values remain, and the end.
template <class Visitor>
void walk(const EditPattern& p, Visitor& v) {
  v.start();
  bool more = v.flat_first_pass() || run_elements(p, 0, v);
  while (more && v.has_value() && p.reusable()) {
    v.next_record();
    v.bulk_passes();
    more = run_elements(p, p.reversion(), v);
  }
  v.finish();
}

// --------------------------------------------------------------- writing

// The record a write statement builds, kept from one statement to the next
// so that a statement allocates nothing.
std::string& record_buffer() {
  thread_local std::string buffer(256, ' ');
  return buffer;
}

class Writer {
 public:
  Writer(RecordSink& s, const EditPattern& p, const WriteList& values, Where where)
      : s_(s),
        p_(p),
        rec_(record_buffer()),
        seg_(values.segments().data()),
        end_(values.segments().data() + values.segments().size()),
        where_(where) {}

  void start() { reset(); }
  bool has_value() const { return seg_ != end_; }

  void field(const EditPattern::Element& e) {
    char* out = reserve(e.a);
    using K = WriteList::Segment::Kind;
    switch (seg_->kind) {
      case K::Integer:
        if (e.op == Op::IntField)
          format_integer(out, e.a, seg_->integer, plus_);
        else if (e.op == Op::RealField)
          format_fixed(out, e.a, e.b, static_cast<double>(seg_->integer), plus_);
        else
          std::memset(out, '*', static_cast<std::size_t>(e.a));
        break;
      case K::Text:
        if (e.op == Op::TextField)
          put_text(out, e.a, seg_->text, seg_->run);
        else
          std::memset(out, '*', static_cast<std::size_t>(e.a));
        break;
      case K::Reals:
      case K::Repeat: {
        const double x =
            seg_->kind == K::Repeat ? seg_->value : seg_->reals[col_ * seg_->stride + off_];
        if (e.op == Op::RealField)
          format_fixed(out, e.a, e.b, x, plus_);
        else
          std::memset(out, '*', static_cast<std::size_t>(e.a));
        break;
      }
    }
    advance(1);
  }
  void skip(int n) { rcol_ += n; }
  void literal(const std::string& text) {
    char* out = reserve(static_cast<int>(text.size()));
    if (!text.empty()) std::memcpy(out, text.data(), text.size());
  }
  void plus() { plus_ = true; }
  void slash() { next_record(); }
  void finish() { next_record(); }

  // Ends the current record and begins the next.
  void next_record() {
    s_.emit_record(std::string_view(rec_.data(), len_), where_);
    reset();
  }

  // The first pass over the pattern laid out from its flat form, when its
  // values all come from one run of an array (a record of coordinates);
  // false, with nothing done, otherwise.
  bool flat_first_pass() {
    const EditPattern::FlatPass& first = p_.flat_start();
    if (first.steps.empty() || seg_ == end_ || seg_->kind != WriteList::Segment::Kind::Reals ||
        seg_->run - off_ < first.values)
      return false;
    len_ = static_cast<std::size_t>(first.length);
    if (rec_.size() < len_) rec_.resize(len_);
    lay_out(first, seg_->reals + col_ * seg_->stride + off_, rec_.data());
    advance(first.values);
    return true;
  }

  // At a reversion: the passes that need no walk. One pass is always left
  // to the walk, which ends the statement as the pattern says.
  void bulk_passes() {
    const int pv = p_.pass_values();
    if (pv <= 0) return;
    if (!p_.flat_pass().steps.empty()) array_passes(pv);
    repeated_value_passes(pv);
  }

 private:
  // A long run of one repeated value (the zeros of a block-diagonal matrix)
  // makes the same record pass after pass: it is formatted once and copied.
  void repeated_value_passes(int pv) {
    while (seg_ != end_ && seg_->kind == WriteList::Segment::Kind::Repeat) {
      const std::int64_t passes = (seg_->run - off_) / pv - 1;  // leave one to the walk
      if (passes < 1) return;
      const bool before = plus_;
      run_elements(p_, p_.reversion(), *this);
      if (plus_ != before) {  // the sign mode changed within the pass
        next_record();
        continue;
      }
      s_.emit_repeated(std::string_view(rec_.data(), len_), passes, where_);
      off_ += (passes - 1) * pv;
      reset();
      return;
    }
  }

  void reset() {
    rcol_ = 0;
    len_ = 0;
  }
  // One pass laid out at `r` from its flat form, its values from `v`.
  void lay_out(const EditPattern::FlatPass& pass, const double* v, char* r) {
    std::memset(r, ' ', static_cast<std::size_t>(pass.length));
    for (const EditPattern::Step& step : pass.steps) {
      switch (step.op) {
        case Op::RealField:
          format_fixed(r + step.column, step.a, step.b, *v++, plus_);
          break;
        case Op::Plus:
          plus_ = true;
          break;
        default: {
          const std::string& lit = p_.literal(step.a);
          std::memcpy(r + step.column, lit.data(), lit.size());
          break;
        }
      }
    }
  }

  // Passes whose values all come from one run of an array, laid out by the
  // pattern's flat pass without walking it, each straight into its record.
  void array_passes(int pv) {
    const EditPattern::FlatPass& pass = p_.flat_pass();
    const auto length = static_cast<std::size_t>(pass.length);
    while (seg_ != end_ && seg_->kind == WriteList::Segment::Kind::Reals &&
           seg_->run - off_ >= 2 * std::int64_t{pv}) {
      lay_out(pass, seg_->reals + col_ * seg_->stride + off_, s_.emit_space(length, where_));
      off_ += pv;
    }
  }

  // Room for n characters at the current column; skipped columns become blanks.
  char* reserve(int n) {
    const std::size_t need = static_cast<std::size_t>(rcol_) + static_cast<std::size_t>(n);
    if (need > rec_.size()) rec_.resize(need * 2);
    if (static_cast<std::size_t>(rcol_) > len_)
      std::memset(rec_.data() + len_, ' ', static_cast<std::size_t>(rcol_) - len_);
    char* out = rec_.data() + rcol_;
    rcol_ += n;
    if (need > len_) len_ = need;
    return out;
  }
  static void put_text(char* out, int w, const char* text, std::int64_t len) {
    if (len >= w) {
      std::memcpy(out, text, static_cast<std::size_t>(w));
    } else {
      std::memset(out, ' ', static_cast<std::size_t>(w - len));
      std::memcpy(out + (w - len), text, static_cast<std::size_t>(len));
    }
  }
  void advance(std::int64_t n) {
    using K = WriteList::Segment::Kind;
    off_ += n;
    const std::int64_t run = seg_->kind == K::Integer || seg_->kind == K::Text ? 1 : seg_->run;
    if (off_ < run) return;
    off_ = 0;
    if (seg_->kind == K::Reals && ++col_ < seg_->cols) return;
    col_ = 0;
    ++seg_;
  }

  RecordSink& s_;
  const EditPattern& p_;
  std::string& rec_;  // the record being built, as long as its size needs
  const WriteList::Segment* seg_;
  const WriteList::Segment* end_;
  std::int64_t col_ = 0;  // current segment column (strided arrays)
  std::int64_t off_ = 0;  // offset within the column or run
  Where where_;
  bool plus_ = false;
  std::int64_t rcol_ = 0;  // current record column, from 0
  std::size_t len_ = 0;    // length of the record in rec_
};

// --------------------------------------------------------------- reading

class Reader {
 public:
  Reader(InputFile& s, const EditPattern& p, const ReadList& targets, Where where)
      : s_(s),
        p_(p),
        seg_(targets.segments().data()),
        end_(targets.segments().data() + targets.segments().size()),
        where_(where) {}

  void start() { next_record(); }
  bool has_value() const { return seg_ != end_; }
  // Reading walks every first pass: its records are few.
  bool flat_first_pass() { return false; }

  void field(const EditPattern::Element& e) {
    seg_->reals[col_ * seg_->stride + off_] = value_at(rcol_, e);
    rcol_ += static_cast<std::size_t>(e.a);
    if (++off_ < seg_->run) return;
    off_ = 0;
    if (++col_ < seg_->cols) return;
    col_ = 0;
    ++seg_;
  }
  void skip(int n) { rcol_ += static_cast<std::size_t>(n); }
  void literal(const std::string& text) { rcol_ += text.size(); }
  void plus() {}
  void slash() { next_record(); }
  void next_record() {
    rec_ = s_.take_record(where_);
    rcol_ = 0;
  }
  // At a reversion: while one array run holds the values of more than one
  // further pass, passes read by the pattern's flat form (the columns of its
  // fields) without walking it. One pass is left to the walk.
  void bulk_passes() {
    const int pv = p_.pass_values();
    if (pv <= 0 || p_.flat_pass().steps.empty()) return;
    while (seg_ != end_ && seg_->run - off_ >= 2 * std::int64_t{pv}) {
      double* d = seg_->reals + col_ * seg_->stride + off_;
      for (const EditPattern::Step& step : p_.flat_pass().steps)
        if (step.op == Op::RealField)
          *d++ = value_at(static_cast<std::size_t>(step.column), {step.op, step.a, step.b});
      off_ += pv;
      next_record();
    }
  }
  void finish() {}

 private:
  // The field of width e.a at `column`, a short record counting as padded
  // with blanks; blanks anywhere in the field carry no meaning. A short
  // last record without its line feed is the mark of a file cut short.
  double value_at(std::size_t column, const EditPattern::Element& e) {
    if (column + static_cast<std::size_t>(e.a) > rec_.size() && s_.last_unterminated())
      s_.fail(where_, s_.records(),
              "the last record ends after " +
                  counted(static_cast<std::int64_t>(rec_.size()), "character") +
                  " without a line feed; the file looks truncated");
    std::string_view raw;
    if (column < rec_.size()) raw = rec_.substr(column, static_cast<std::size_t>(e.a));
    double x = 0.0;
    const int implied = e.op == Op::RealField ? e.b : 0;
    if (!parse_field(raw, implied, x)) bad_value(column, e, raw);
    return x;
  }

  [[noreturn]] void bad_value(std::size_t column, const EditPattern::Element& e,
                              std::string_view raw) {
    std::string kind = e.op == Op::RealField ? "a real number (F" + std::to_string(e.a) + "." +
                                                   std::to_string(e.b) + ")"
                                             : "a number";
    s_.fail(where_, s_.records(),
            "bad value " + quoted(raw) + " in columns " + std::to_string(column + 1) + "-" +
                std::to_string(column + static_cast<std::size_t>(e.a)) + ", where " + kind +
                " was expected");
  }

  InputFile& s_;
  const EditPattern& p_;
  const ReadList::Segment* seg_;
  const ReadList::Segment* end_;
  std::int64_t col_ = 0, off_ = 0;
  Where where_;
  std::string_view rec_;
  std::size_t rcol_ = 0;
};

}  // namespace

void read_edited(InputFile& in, const EditPattern& pattern, const ReadList& targets, Where where) {
  Reader r(in, pattern, targets, where);
  walk(pattern, r);
  in.end_statement();
}

void write_edited(RecordSink& sink, const EditPattern& pattern, const WriteList& values,
                  Where where) {
  Writer w(sink, pattern, values, where);
  walk(pattern, w);
}

}  // namespace wfmerge
