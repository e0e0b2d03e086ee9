// Pattern notation: parsing a pattern text into its elements.
#include "records/edit_pattern.h"

#include <algorithm>

#include "base/fatal.h"

namespace wfmerge {

namespace {
constexpr int kMaxNumber = 100000;  // widths, counts and repeats
// Counted after repeated fields are unrolled: a hundred items like 1000f9.2 fill it, and one more
// element is refused.
constexpr int kMaxElements = 100000;
}  // namespace

// A recursive descent over the text with its blanks dropped: list() and element() call each other,
// share the cursor i_ and append to p_.elements_. A false return travels up to run(), which
// reports the message that err() left. An object serves one parse, as run() moves the pattern out.
class PatternParser {
 public:
  explicit PatternParser(std::string_view text) : text_(text) {}

  std::optional<EditPattern> run(std::string* error) {
    // Blanks outside literals carry no meaning: drop them first.
    bool in_literal = false;
    for (char c : text_) {
      // A doubled quote inside a literal flips the flag twice, so the blanks after it are still
      // kept.
      if (c == '"') in_literal = !in_literal;
      if (in_literal || c != ' ') s_ += c;
    }
    p_.text_ = std::string(text_);
    if (!eat('(')) return fail(error, "a pattern begins with '('");
    if (!list(0)) return fail(error, error_);
    if (i_ != s_.size()) return fail(error, "text after the closing ')'");
    // Needs the whole element list and last_group_, so it runs only once the parse has succeeded.
    finish_reversion();
    p_.flat_start_ = flatten(0);
    p_.flat_record_ = flatten(0, true);
    return std::move(p_);
  }

 private:
  using E = EditPattern::Element;
  using Op = EditPattern::Op;

  std::optional<EditPattern> fail(std::string* error, std::string what) {
    if (error != nullptr) *error = what.empty() ? "not a pattern" : what;
    return std::nullopt;
  }

  bool eat(char c) {
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  static char up(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
  bool digit() const { return i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9'; }

  // A decimal number in [1, kMaxNumber]; -1 when absent or out of range.
  int number() {
    if (!digit()) return -1;
    long v = 0;
    while (digit()) {
      v = v * 10 + (s_[i_++] - '0');
      // Tested at each digit, so that v stays small and a number of any length cannot overflow it.
      if (v > kMaxNumber) return -1;
    }
    return v >= 1 ? static_cast<int>(v) : -1;
  }

  bool add(E e) {
    if (p_.elements_.size() >= static_cast<std::size_t>(kMaxElements)) return err("too long");
    p_.elements_.push_back(e);
    return true;
  }
  bool err(const char* what) {
    error_ = what;
    return false;
  }

  // An element list up to and including its closing ')'.
  bool list(int depth) {
    // An empty list is accepted, for the whole pattern as for a group.
    if (eat(')')) return true;
    for (;;) {
      if (eat('/')) {
        if (!add({Op::Slash})) return false;
        // Commas around a slash are optional: "(i3/i3)" and "(i3,/,i3)" both give IntField, Slash,
        // IntField.
        eat(',');
        if (eat(')')) return true;
        continue;
      }
      if (!element(depth)) return false;
      if (eat(')')) return true;
      if (eat(',')) continue;
      // The slash is left unread for the top of the loop, which adds its element.
      if (i_ < s_.size() && s_[i_] == '/') continue;
      return err("expected ',' or ')' between elements");
    }
  }

  bool element(int depth) {
    if (eat('"')) return literal();
    const bool counted = digit();
    const int count = counted ? number() : 1;
    // A count of 0 ends here too, since number() gives -1 for it.
    if (count < 0) return err("a count must be a number from 1 to 100000");
    if (i_ >= s_.size()) return err("unfinished pattern");
    const char c = up(s_[i_]);
    if (c == '(') {
      ++i_;
      // The outer parentheses are depth 0, so groups may reach depth 15, which makes 16 levels in
      // all.
      if (depth + 1 >= EditPattern::kMaxDepth) return err("groups nested too deeply");
      const int begin = static_cast<int>(p_.elements_.size());
      if (!add({Op::GroupBegin, count, 0})) return false;
      // Each later top-level group overwrites this, so the last one remains; nested groups never
      // set it.
      if (depth == 0) last_group_ = begin;
      if (!list(depth + 1)) return false;
      const int end = static_cast<int>(p_.elements_.size());
      if (!add({Op::GroupEnd, begin, 0})) return false;
      // The matching end is known only now. In "(i3,2(f5.1,i2))" the GroupBegin at index 1 gets b
      // = 4, and the GroupEnd at 4 holds a = 1. The element is reached by index because the vector
      // may have moved as it grew.
      p_.elements_[static_cast<std::size_t>(begin)].b = end;
      return true;
    }
    ++i_;
    if (c == 'X') {
      if (!counted) return err("a skip needs its count, as in 3x");
      return add({Op::Skip, count, 0});
    }
    // SP takes no count: "2sp" falls through to the unknown element error.
    if (c == 'S' && !counted && i_ < s_.size() && up(s_[i_]) == 'P') {
      ++i_;
      return add({Op::Plus});
    }
    E field{};
    if (c == 'I' || c == 'A') {
      field = {c == 'I' ? Op::IntField : Op::TextField, number(), 0};
      if (field.a < 0) return err("a field needs its width");
    } else if (c == 'F') {
      field = {Op::RealField, number(), 0};
      // For "f15.10" this reads 15, the point, then 10. As number() refuses 0, "f5.0" is an error.
      if (field.a < 0 || !eat('.')) return err("an F field is written Fw.d");
      field.b = number();
      if (field.b < 0) return err("an F field needs at least one fraction digit");
    } else {
      return err("unknown element");
    }
    // A repeated field is unrolled into that many elements, 3f5.1 into three, hence a lower limit
    // than for a group, whose count stays in one element.
    if (count > 1000) return err("a field's repeat count is at most 1000");
    for (int k = 0; k < count; ++k)
      if (!add(field)) return false;
    return true;
  }

  // Reads on from after the opening quote, which element() has taken. Two quotes in a row stand
  // for one in the text, and a single one ends it.
  bool literal() {
    std::string lit;
    for (;;) {
      if (i_ >= s_.size()) return err("unfinished literal");
      const char c = s_[i_++];
      if (c == '"') {
        if (eat('"')) {
          lit += '"';
          continue;
        }
        break;
      }
      lit += c;
    }
    const int index = static_cast<int>(p_.literals_.size());
    p_.literals_.push_back(std::move(lit));
    return add({Op::Literal, index, 0});
  }

  // The reversion point and how many values one pass from it takes.
  void finish_reversion() {
    // Without a top-level group the whole pattern is reused, from index 0.
    p_.reversion_ = last_group_ >= 0 ? last_group_ : 0;
    for (std::size_t k = static_cast<std::size_t>(p_.reversion_); k < p_.elements_.size(); ++k) {
      const Op op = p_.elements_[k].op;
      if (op == Op::IntField || op == Op::RealField || op == Op::TextField) p_.reusable_ = true;
    }
    long values = 0;
    long multiplier = 1;
    std::vector<long> stack;
    for (std::size_t k = static_cast<std::size_t>(p_.reversion_); k < p_.elements_.size(); ++k) {
      const E& e = p_.elements_[k];
      switch (e.op) {
        case Op::IntField:
        case Op::RealField:
        case Op::TextField:
          values += multiplier;
          break;
        case Op::GroupBegin:
          stack.push_back(multiplier);
          multiplier *= e.a;
          break;
        case Op::GroupEnd:
          // The stack cannot be empty: the walk starts at index 0 or at a top-level GroupBegin, so
          // each GroupEnd has met its begin.
          multiplier = stack.back();
          stack.pop_back();
          break;
        case Op::Slash:
          p_.pass_values_ = 0;
          return;
        default:
          break;
      }
      // Leaving here keeps pass_values_ at 0 and flat_pass_ empty; below the limit the cast to int
      // loses nothing.
      if (values > (1L << 30) || multiplier > (1L << 30)) return;  // no fast path
    }
    p_.pass_values_ = static_cast<int>(values);
    p_.flat_pass_ = flatten(static_cast<std::size_t>(p_.reversion_));
  }

  // Lays out one pass from element `from` to the end, groups expanded, when
  // it is short and made of F fields (and A fields, with `texts`),
  // literals, skips and SP only.
  EditPattern::FlatPass flatten(std::size_t from, bool texts = false) const {
    constexpr std::size_t kMaxSteps = 64;
    std::vector<EditPattern::Step> steps;
    // The column is where the next step writes, and the length is the furthest column that a field
    // or literal has reached.
    int column = 0, length = 0, values = 0;
    struct Frame {
      std::size_t begin;
      int remaining;
    };
    std::vector<Frame> stack;
    const auto& el = p_.elements_;
    for (std::size_t k = from; k < el.size(); ++k) {
      const E& e = el[k];
      switch (e.op) {
        case Op::RealField:
          steps.push_back({e.op, column, e.a, e.b});
          column += e.a;
          length = std::max(length, column);
          ++values;
          break;
        case Op::TextField:
          if (!texts) return {};
          steps.push_back({e.op, column, e.a, 0});
          column += e.a;
          length = std::max(length, column);
          ++values;
          break;
        case Op::Literal: {
          const int n = static_cast<int>(p_.literals_[static_cast<std::size_t>(e.a)].size());
          steps.push_back({e.op, column, e.a, 0});
          column += n;
          length = std::max(length, column);
          break;
        }
        case Op::Skip:
          // A skip moves the column but not the length, so a trailing one adds nothing:
          // "(f5.1,3x)" has length 5, while "(f5.1,3x,f5.1)" puts its second field at column 8 and
          // has length 13.
          column += e.a;
          break;
        case Op::Plus:
          // SP takes no columns but keeps its place among the steps, before the fields that follow
          // it.
          steps.push_back({e.op, column, 0, 0});
          break;
        case Op::GroupBegin:
          stack.push_back({k, e.a});
          break;
        case Op::GroupEnd:
          if (--stack.back().remaining > 0) {
            // The loop's ++k then resumes just after the GroupBegin, so its frame is not pushed a
            // second time. For "(2(f5.1))" the steps fall at columns 0 and 5.
            k = stack.back().begin;
          } else {
            stack.pop_back();
          }
          break;
        default:
          return {};  // integer or text fields, record breaks: no flat pass
      }
      // Tested inside the loop, so that 5000(f8.3) is given up at its 65th step instead of being
      // laid out in full.
      if (steps.size() > kMaxSteps || column > 4096) return {};
    }
    return {std::move(steps), length, values};
  }

  // A view of the caller's text, which must outlive the parse; the pattern keeps its own copy.
  std::string_view text_;
  // The text without blanks outside literals; i_ indexes this string, not text_.
  std::string s_;
  std::size_t i_ = 0;
  int last_group_ = -1;
  std::string error_;
  EditPattern p_;
};

std::optional<EditPattern> EditPattern::parse(std::string_view text, std::string* error) {
  return PatternParser(text).run(error);
}

EditPattern EditPattern::constant(std::string_view text) {
  std::string error;
  auto p = parse(text, &error);
  // The message joins the pattern's text and the parser's reason, so the faulty constant can be
  // found.
  if (!p) throw FatalError::internal("pattern " + std::string(text) + ": " + error);
  return std::move(*p);
}

WriteList& WriteList::integer(std::int64_t v) {
  Segment s{Segment::Kind::Integer};
  s.integer = v;
  segments_.push_back(s);
  return *this;
}
WriteList& WriteList::real(double v) {
  // Held as a repeat of one, so the value itself is stored and no pointer to the caller's variable
  // is kept.
  return repeat(v, 1);
}
WriteList& WriteList::reals(const double* p, std::int64_t count) {
  return strided(p, count, 1, count);
}
WriteList& WriteList::strided(const double* p, std::int64_t run, std::int64_t cols,
                              std::int64_t stride) {
  // An empty array adds no segment, so a Reals segment always has a positive run and column count.
  if (run <= 0 || cols <= 0) return *this;
  Segment s{Segment::Kind::Reals};
  // Only the pointer is kept: the array must stay alive and in place until the list has been
  // written.
  s.reals = p;
  s.run = run;
  s.cols = cols;
  s.stride = stride;
  segments_.push_back(s);
  return *this;
}
WriteList& WriteList::repeat(double v, std::int64_t count) {
  if (count <= 0) return *this;
  Segment s{Segment::Kind::Repeat};
  s.value = v;
  s.run = count;
  segments_.push_back(s);
  return *this;
}
// Unlike the arrays, a text of length 0 still adds its segment, and so still counts as a value.
WriteList& WriteList::text(const char* p, std::int64_t length) {
  Segment s{Segment::Kind::Text};
  s.text = p;
  s.run = length;
  segments_.push_back(s);
  return *this;
}

ReadList& ReadList::strided(double* p, std::int64_t run, std::int64_t cols, std::int64_t stride) {
  // An empty destination is dropped, as in WriteList::strided.
  if (run > 0 && cols > 0) segments_.push_back({p, run, cols, stride});
  return *this;
}

}  // namespace wfmerge
