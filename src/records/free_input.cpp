// Free-format input: values separated by blanks, commas or a slash.
#include <string>

#include "records/decimal.h"
#include "records/records.h"

namespace wfmerge {

namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}
bool ends_value(char c) {
  return is_blank(c) || c == ',' || c == '/';
}

class FreeReader {
 public:
  enum class Token { Value, Null, Slash };

  FreeReader(InputFile& s, Where where) : s_(s), where_(where) {}

  // The next value, null value or slash of the statement.
  Token next() {
    if (repeat_left_ > 0) {
      --repeat_left_;
      return repeated_;
    }
    for (;;) {
      if (!have_record_) {
        rec_ = s_.take_record(where_);
        pos_ = 0;
        have_record_ = true;
      }
      while (pos_ < rec_.size() && is_blank(rec_[pos_])) ++pos_;
      if (pos_ == rec_.size()) {  // a record end counts as a blank
        have_record_ = false;
        first_record_ = false;
        continue;
      }
      const char c = rec_[pos_];
      if (c == ',') {
        ++pos_;
        const bool null = pending_comma_ || (first_record_ && nothing_yet_);
        pending_comma_ = true;
        nothing_yet_ = false;
        if (null) return Token::Null;
        continue;
      }
      if (c == '/') {
        ++pos_;
        return Token::Slash;
      }
      pending_comma_ = false;
      nothing_yet_ = false;
      return value();
    }
  }

  const std::string& text() const { return text_; }
  bool delimited() const { return delimited_; }

  [[noreturn]] void bad_value(const char* expected) {
    s_.fail(where_, s_.records(),
            "bad value " + quoted(text_) + " where " + expected + " was expected");
  }

  // An item-less statement passes over one record.
  void pass_record() { s_.take_record(where_); }

 private:
  // A value, possibly with a repeat count r* in front.
  Token value() {
    std::size_t k = pos_;
    while (k < rec_.size() && rec_[k] >= '0' && rec_[k] <= '9') ++k;
    std::int64_t repeat = 1;
    if (k > pos_ && k < rec_.size() && rec_[k] == '*') {
      std::int32_t r = 0;
      text_.assign(rec_.substr(pos_, k - pos_));
      if (!parse_integer(text_, r) || r < 1) bad_value("a repeat count");
      repeat = r;
      pos_ = k + 1;
      if (pos_ == rec_.size() || ends_value(rec_[pos_])) {
        repeated_ = Token::Null;
        repeat_left_ = repeat - 1;
        return Token::Null;
      }
    }
    if (rec_[pos_] == '\'' || rec_[pos_] == '"') {
      delimited_text();
    } else {
      const std::size_t start = pos_;
      while (pos_ < rec_.size() && !ends_value(rec_[pos_])) ++pos_;
      text_.assign(rec_.substr(start, pos_ - start));
      delimited_ = false;
    }
    repeated_ = Token::Value;
    repeat_left_ = repeat - 1;
    return Token::Value;
  }

  // A text between two apostrophes or two quotation marks, which may go on
  // over later records; a doubled delimiter stands for one.
  void delimited_text() {
    const char q = rec_[pos_++];
    text_.clear();
    delimited_ = true;
    for (;;) {
      if (pos_ == rec_.size()) {
        rec_ = s_.take_record(where_);
        pos_ = 0;
        continue;
      }
      const char c = rec_[pos_++];
      if (c != q) {
        text_ += c;
      } else if (pos_ < rec_.size() && rec_[pos_] == q) {
        text_ += q;
        ++pos_;
      } else {
        break;
      }
    }
    if (pos_ < rec_.size() && !ends_value(rec_[pos_])) {
      text_.insert(text_.begin(), q);
      text_ += q;
      text_ += rec_[pos_];
      bad_value("a value separator after the closing quote");
    }
  }

  InputFile& s_;
  Where where_;
  std::string_view rec_;
  std::size_t pos_ = 0;
  bool have_record_ = false;
  bool first_record_ = true;
  bool nothing_yet_ = true;
  bool pending_comma_ = false;
  std::int64_t repeat_left_ = 0;
  Token repeated_ = Token::Null;
  std::string text_;
  bool delimited_ = false;
};

void store(FreeReader& r, const FreeTarget& t) {
  switch (t.kind) {
    case FreeTarget::Kind::Text:
      store_padded(t.t, t.length, r.text());
      return;
    case FreeTarget::Kind::Integer: {
      std::int32_t v = 0;
      if (r.delimited() || !parse_integer(r.text(), v)) r.bad_value("an integer");
      *t.i = v;
      return;
    }
    case FreeTarget::Kind::Real: {
      double v = 0;
      if (r.delimited() || !parse_real(r.text(), 0, v)) r.bad_value("a real number");
      *t.r = v;
      return;
    }
  }
}

}  // namespace

void read_free(InputFile& in, const FreeTarget* targets, std::size_t count, Where where) {
  FreeReader r(in, where);
  if (count == 0) return r.pass_record();
  for (std::size_t k = 0; k < count; ++k) {
    const FreeReader::Token tok = r.next();
    if (tok == FreeReader::Token::Slash) return;
    if (tok == FreeReader::Token::Value) store(r, targets[k]);
  }
}

void read_free(InputFile& in, std::initializer_list<FreeTarget> targets, Where where) {
  read_free(in, targets.begin(), targets.size(), where);
}

}  // namespace wfmerge
