// Free-format input: values separated by blanks, commas or a slash.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "base/fatal.h"
#include "files/input_file.h"
#include "records/free_format.h"
#include "simd/simd.h"
#include "text/decimal.h"
#include "text/scan.h"

namespace wfmerge {

namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}
bool ends_value(char c) {
  return is_blank(c) || c == ',' || c == '/';
}

}  // namespace

class FreeReader {
 public:
  enum class Token { Value, Null, Slash };

  // `first` is the statement's first record, already taken.
  FreeReader(InputFile& s, Where where, std::string_view first)
      : s_(s), where_(where), rec_(first), have_record_(true) {}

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
      pos_ = skip_blanks(rec_, pos_);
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

  // How many more times the token just returned comes before another is
  // read (a repeat count r* gives r in all), and passing over `count` of
  // them at once.
  std::int64_t repeats_left() const { return repeat_left_; }
  void skip_repeats(std::int64_t count) { repeat_left_ -= count; }

  // The value's text, valid until the statement's next record is taken.
  std::string_view text() const { return text_; }
  bool delimited() const { return delimited_; }

  [[noreturn]] void bad_value(const char* expected) {
    s_.fail(where_, s_.records(),
            "bad value " + quoted(text_) + " where " + expected + " was expected");
  }

 private:
  // A value, possibly with a repeat count r* in front.
  Token value() {
    std::size_t k = pos_;
    while (k < rec_.size() && rec_[k] >= '0' && rec_[k] <= '9') ++k;
    std::int64_t repeat = 1;
    if (k > pos_ && k < rec_.size() && rec_[k] == '*') {
      std::int32_t r = 0;
      text_ = rec_.substr(pos_, k - pos_);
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
      const std::size_t end = value_end(rec_, pos_);
      text_ = rec_.substr(pos_, end - pos_);
      pos_ = end;
      delimited_ = false;
    }
    repeated_ = Token::Value;
    repeat_left_ = repeat - 1;
    return Token::Value;
  }

  // A text between two apostrophes or two quotation marks, which may go on
  // over later records; a doubled delimiter stands for one. It is gathered
  // a run of characters at a time into one buffer that every statement
  // reuses, so a long text costs its bytes and no fresh memory.
  void delimited_text() {
    static std::string gathered;
    const char q = rec_[pos_++];
    gathered.clear();
    delimited_ = true;
    for (;;) {
      if (pos_ == rec_.size()) {
        rec_ = s_.take_record(where_);
        pos_ = 0;
        continue;
      }
      const char* hit =
          static_cast<const char*>(std::memchr(rec_.data() + pos_, q, rec_.size() - pos_));
      const std::size_t stop =
          hit != nullptr ? static_cast<std::size_t>(hit - rec_.data()) : rec_.size();
      gathered.append(rec_.substr(pos_, stop - pos_));
      pos_ = stop;
      if (hit == nullptr) continue;
      ++pos_;  // past the delimiter
      if (pos_ < rec_.size() && rec_[pos_] == q) {
        gathered += q;
        ++pos_;
      } else {
        break;
      }
    }
    text_ = gathered;
    if (pos_ < rec_.size() && !ends_value(rec_[pos_])) {
      gathered.insert(gathered.begin(), q);
      gathered += q;
      gathered += rec_[pos_];
      text_ = gathered;
      bad_value("a value separator after the closing quote");
    }
  }

  InputFile& s_;
  Where where_;
  std::string_view rec_;
  std::size_t pos_ = 0;
  bool have_record_;
  bool first_record_ = true;
  bool nothing_yet_ = true;
  bool pending_comma_ = false;
  std::int64_t repeat_left_ = 0;
  Token repeated_ = Token::Null;
  std::string_view text_;
  bool delimited_ = false;
};

namespace {

// A statement of one text item whose record holds a value that begins
// with neither a digit (of a repeat count), a quote nor a separator: the
// value runs to the first blank, comma or slash, and only as much of it as
// the item holds is looked at, however long the word. False, having stored
// nothing, for any other record.
bool read_lone_text(std::string_view rec, const FreeTarget& t) {
  const std::size_t begin = skip_blanks(rec, 0);
  if (begin == rec.size()) return false;
  const char c = rec[begin];
  if (c == ',' || c == '/' || c == '\'' || c == '"' || (c >= '0' && c <= '9')) return false;
  const std::size_t limit = std::min(rec.size(), begin + static_cast<std::size_t>(t.length));
  const std::size_t end = value_end(rec.substr(0, limit), begin);
  store_padded(t.t, t.length, rec.substr(begin, end - begin));
  return true;
}

// The most items a statement takes straight from its first record: the
// seven of the longest record the merges read so, and one to spare.
constexpr std::size_t kMostSimple = 8;

// A statement whose first record holds a value for every item, separated by
// blanks alone, as the usual records are: the values are taken straight from
// the record. Returns false, having stored nothing that the general way does
// not store again, for any other record and for a value that does not read
// as its item: the general way then reads the statement and reports what is
// wrong.
bool read_simple(std::string_view rec, const FreeTarget* targets, std::size_t count) {
  if (count == 1 && targets[0].kind == FreeTarget::Kind::Text)
    return read_lone_text(rec, targets[0]);
  std::string_view values[kMostSimple];
  if (count > kMostSimple || !simple_values(rec, values, count)) return false;
  for (std::size_t k = 0; k < count; ++k) {
    const FreeTarget& t = targets[k];
    switch (t.kind) {
      case FreeTarget::Kind::Text:
        store_padded(t.t, t.length, values[k]);
        break;
      case FreeTarget::Kind::Integer:
        if (!parse_integer(values[k], *t.i)) return false;
        break;
      case FreeTarget::Kind::Real:
        if (!parse_real(values[k], 0, *t.r)) return false;
        break;
    }
  }
  return true;
}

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

// The blanks and the characters that begin other forms of value among the
// 16 characters at p, a bit each.
inline void classify16(const char* p, std::uint64_t& blank, std::uint64_t& other, int shift) {
  using namespace scan_detail;
  blank |= stops16<kBlank>(p) << shift;
  other |= stops16<kSeparator | kOpener>(p) << shift;
}

// simple_values for a record of 16 to 64 characters, a bit per character:
// its blanks and the characters that begin other forms of value mark out the
// values without a branch per character.
bool simple_values_short(std::string_view rec, std::string_view* values, std::size_t count) {
  const int n = static_cast<int>(rec.size());
  std::uint64_t blank = n == 64 ? 0 : ~std::uint64_t{0} << n;  // beyond the end: blanks
  std::uint64_t other = 0;
  int at = 0;
  for (; at + 16 <= n; at += 16) classify16(rec.data() + at, blank, other, at);
  if (at < n) classify16(rec.data() + n - 16, blank, other, n - 16);  // the last, overlapping
  // A value begins where a blank (or the record's start) goes before a
  // character, and ends at the next blank: the k-th begin pairs with the
  // k-th end.
  std::uint64_t begins = ~blank & ((blank << 1) | 1);
  std::uint64_t ends = blank & (~blank << 1);
  int end = 0;
  for (std::size_t k = 0; k < count; ++k) {
    if (begins == 0) return false;
    const int begin = __builtin_ctzll(begins);
    end = ends != 0 ? __builtin_ctzll(ends) : 64;
    values[k] = std::string_view(rec.data() + begin, static_cast<std::size_t>(end - begin));
    begins &= begins - 1;
    ends &= ends - 1;
  }
  const std::uint64_t taken = end == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << end) - 1;
  return (other & taken) == 0;
}
// Returns a bit per target that took a value; the others met a null value
// or a slash and kept their content.
std::uint32_t read_statement(InputFile& in, std::string_view first, const FreeTarget* targets,
                             std::size_t count, Where where) {
  const std::uint32_t all = count >= 32 ? ~std::uint32_t{0} : (std::uint32_t{1} << count) - 1;
  // An item-less statement passes over one record: `first`.
  if (count == 0 || read_simple(first, targets, count)) return all;
  FreeReader r(in, where, first);
  std::uint32_t given = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const FreeReader::Token tok = r.next();
    if (tok == FreeReader::Token::Slash) break;
    if (tok == FreeReader::Token::Value) {
      store(r, targets[k]);
      if (k < 32) given |= std::uint32_t{1} << k;
    }
  }
  return given;
}

}  // namespace

bool simple_values(std::string_view rec, std::string_view* values, std::size_t count) {
  // Several values of a short record: a bit per character. A single value
  // is found sooner one character at a time, and so is every value where
  // the run has no vectors.
  if (simd::vectors() && count > 1 && rec.size() >= 16 && rec.size() <= 64)
    return simple_values_short(rec, values, count);
  std::size_t pos = 0;
  for (std::size_t k = 0; k < count; ++k) {
    pos = skip_blanks(rec, pos);
    if (pos == rec.size()) return false;
    const std::size_t start = pos;
    // A value of the fast path ends at a blank or the record's end; a
    // character that could begin another form of value sends the statement
    // the general way.
    pos = plain_value_end(rec, pos);
    if (pos < rec.size() && !is_blank(rec[pos])) return false;
    values[k] = rec.substr(start, pos - start);
  }
  return true;
}

void read_free(InputFile& in, const FreeTarget* targets, std::size_t count, Where where) {
  read_statement(in, in.take_record(where), targets, count, where);
  in.end_statement();
}

void read_free(InputFile& in, std::initializer_list<FreeTarget> targets, Where where) {
  read_statement(in, in.take_record(where), targets.begin(), targets.size(), where);
  in.end_statement();
}

void read_free(InputFile& in, std::string_view first, std::initializer_list<FreeTarget> targets,
               Where where) {
  read_statement(in, first, targets.begin(), targets.size(), where);
  in.end_statement();
}

std::uint32_t read_free_given(InputFile& in, std::initializer_list<FreeTarget> targets,
                              Where where) {
  return read_free_given(in, in.take_record(where), targets, where);
}

std::uint32_t read_free_given(InputFile& in, std::string_view first,
                              std::initializer_list<FreeTarget> targets, Where where) {
  const std::uint32_t given = read_statement(in, first, targets.begin(), targets.size(), where);
  in.end_statement();
  return given;
}

IntegerList::IntegerList(InputFile& in, std::int64_t count, Where where) : in_(in), left_(count) {
  const std::string_view first = in.take_record(where);
  if (count > 0) reader_ = std::make_unique<FreeReader>(in, where, first);
}

IntegerList::~IntegerList() = default;

bool IntegerList::next_run(std::int32_t& value, std::int64_t most, std::int64_t& count) {
  count = 0;
  most = std::min(most, left_);
  if (most < 1) return false;
  FreeReader::Token tok = FreeReader::Token::Slash;
  if (!slashed_) tok = reader_->next();
  if (tok == FreeReader::Token::Slash) slashed_ = true;
  if (slashed_) {  // every item left keeps its content
    count = most;
    left_ -= count;
    return false;
  }
  // The token read, and as many of its repeats as the run may take.
  count = 1 + std::min(reader_->repeats_left(), most - 1);
  reader_->skip_repeats(count - 1);
  left_ -= count;
  if (tok != FreeReader::Token::Value) return false;
  store(*reader_, FreeTarget::integer(&value));
  return true;
}

bool IntegerList::next(std::int32_t& value) {
  std::int64_t count = 0;
  return next_run(value, 1, count);
}

void IntegerList::finish() {
  in_.end_statement();
}

void read_free_integers(InputFile& in, std::int32_t* values, std::size_t count, Where where) {
  IntegerList list(in, static_cast<std::int64_t>(count), where);
  for (std::size_t k = 0; k < count; ++k) list.next(values[k]);
  list.finish();
}

std::size_t first_value_length(std::string_view rec) {
  return value_end(rec, 0);
}

}  // namespace wfmerge
