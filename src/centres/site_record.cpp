#include "centres/site_record.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "records/decimal.h"
#include "records/fixed_format.h"

namespace wfmerge::centres {

namespace {

constexpr int kWidth = 14;
constexpr int kDecimals = 8;

}  // namespace

bool coordinate_in_writer_layout(std::string_view t) {
  if (t.size() > static_cast<std::size_t>(kWidth) || t.size() < kDecimals + 2) return false;
  const std::size_t point = t.size() - kDecimals - 1;  // 1 to 5
  if (t[point] != '.' || !eight_digits(t.data() + point + 1)) return false;
  // The sign and the integer digits, a byte each of one word and without a
  // branch: coordinate signs and lengths follow no pattern that a branch
  // predictor could learn. Every text here is 10 characters or more.
  std::uint64_t w;
  std::memcpy(&w, t.data(), sizeof w);
  const std::uint64_t digits = digit_bytes(w);
  const std::size_t first = t[0] == '-';
  const std::uint64_t need = (0x8080808080808080ULL >> (64 - 8 * point)) & ~(0x80ULL * first);
  const bool leading_zero = (t[first] == '0') & (point - first > 1);
  return (point > first) & ((digits & need) == need) & !leading_zero;
}

namespace {

// A pattern of one literal and three fields, laid out flat, as a record
// template: the literal and blanks where no field stands, and the fields'
// places. Made once per pattern (the merge has one).
struct Template {
  const EditPattern* pattern = nullptr;
  bool usable = false;  // the pattern is of that shape
  std::string bytes;
  struct Field {
    int column, width, decimals;
  } fields[3];
};

const Template& template_of(const EditPattern& pattern) {
  static Template t;
  if (t.pattern == &pattern) return t;
  t = Template{};
  t.pattern = &pattern;
  const EditPattern::FlatPass& pass = pattern.flat_start();
  t.bytes.assign(static_cast<std::size_t>(pass.length), ' ');
  int next = 0;
  for (const EditPattern::Step& step : pass.steps) {
    if (step.op == EditPattern::Op::Literal) {
      const std::string& lit = pattern.literal(step.a);
      t.bytes.replace(static_cast<std::size_t>(step.column), lit.size(), lit);
    } else if (step.op == EditPattern::Op::RealField && next < 3) {
      t.fields[next++] = {step.column, step.a, step.b};
    } else {
      return t;
    }
  }
  t.usable = next == 3;
  return t;
}

}  // namespace

bool site_record(const EditPattern& pattern, const std::string_view xyz[3], char* record) {
  const Template& t = template_of(pattern);
  if (!t.usable) return false;
  std::memcpy(record, t.bytes.data(), t.bytes.size());
  for (int k = 0; k < 3; ++k) {
    const Template::Field& f = t.fields[k];
    char* out = record + f.column;
    const std::string_view text = xyz[k];
    if (f.width == kWidth && f.decimals == kDecimals && coordinate_in_writer_layout(text)) {
      std::memcpy(out + (kWidth - text.size()), text.data(), text.size());
      continue;
    }
    double value;
    if (!parse_real(text, 0, value)) return false;
    format_fixed(out, f.width, f.decimals, value, false);
  }
  return true;
}

}  // namespace wfmerge::centres
