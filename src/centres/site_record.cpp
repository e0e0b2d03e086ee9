/*
 * Builds centre and atom records from the texts of a site record, without going through the
 * general formatter. A pattern is first flattened into a template of literals, blanks and field
 * places, which is kept for later records. Each record starts as a copy of it; coordinates already
 * in the output's form are copied in as text, and others are parsed and formatted. A false result
 * means that the record was not made.
 */
#include "centres/site_record.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "base/fatal.h"
#include "centres/record_template.h"
#include "files/record_sink.h"
#include "records/edit_pattern.h"
#include "text/decimal.h"
#include "text/fixed_format.h"

namespace wfmerge::centres {

bool coordinate_in_writer_layout(std::string_view t) {
  if (t.size() > static_cast<std::size_t>(kWidth) || t.size() < kDecimals + 2) return false;
  const std::size_t point = t.size() - kDecimals - 1;  // 1 to 5
  if (t[point] != '.' || !eight_digits(t.data() + point + 1)) return false;
  // The sign and the integer digits, a byte each of one word and without a
  // branch: coordinate signs and lengths follow no pattern that a branch
  // predictor could learn. Every text here is 10 characters or more.
  std::uint64_t w;
  // For "-12.34567890" the point is at 3, so `need` starts with the high bits of bytes 0 to 2 and
  // loses byte 0 to the sign: bytes 1 and 2 must be digits. This relies on the first character
  // being the word's lowest byte. "-.12345678" fails for want of an integer digit, "01.00000000"
  // for its leading zero.
  std::memcpy(&w, t.data(), sizeof w);
  const std::uint64_t digits = digit_bytes(w);
  const std::size_t first = t[0] == '-';
  const std::uint64_t need = (0x8080808080808080ULL >> (64 - 8 * point)) & ~(0x80ULL * first);
  const bool leading_zero = (t[first] == '0') & (point - first > 1);
  return (point > first) & ((digits & need) == need) & !leading_zero;
}

namespace {

// Any early return leaves `batchable` false, and the template still serves single records.
void prepare_batch(Template& t) {
  if (t.bytes.size() + 1 > t.line.size()) return;
  t.line.fill(' ');
  std::memcpy(t.line.data(), t.bytes.data(), t.bytes.size());
  t.line[t.bytes.size()] = '\n';
  // The first column that no field before takes.
  int free_from = t.text.column >= 0 ? t.text.column + t.text.width : 0;
  for (const Template::Field& f : t.fields) {
    const int end = f.column + f.width;
    if (f.width != kWidth || f.decimals != kDecimals || end - 16 < free_from) return;
    // The two columns before a 14-wide field belong to its 16 bytes, so a literal there would be
    // overwritten.
    for (int c = end - 16; c < f.column; ++c)
      if (t.bytes[static_cast<std::size_t>(c)] != ' ') return;
    free_from = end;
  }
  t.batchable = true;
}

}  // namespace

// The merge writes its records through two patterns, and each keeps its
// template.
const Template& template_of(const EditPattern& pattern) {
  static Template kept[2];
  static int last = 0;
  for (Template& k : kept)
    if (k.pattern == &pattern) return k;
  // A third pattern would replace the older template, and references to that one would then show
  // the new content.
  last = 1 - last;
  Template& t = kept[last];
  t = Template{};
  // Set before the shape is checked, so that an unsuitable pattern is also found again, with
  // `usable` false.
  t.pattern = &pattern;
  const EditPattern::FlatPass& pass = pattern.flat_record();
  t.bytes.assign(static_cast<std::size_t>(pass.length), ' ');
  int next = 0;
  for (const EditPattern::Step& step : pass.steps) {
    if (step.op == EditPattern::Op::Literal) {
      const std::string& lit = pattern.literal(step.a);
      t.bytes.replace(static_cast<std::size_t>(step.column), lit.size(), lit);
    } else if (step.op == EditPattern::Op::RealField && next < 3) {
      t.fields[next++] = {step.column, step.a, step.b};
    } else if (step.op == EditPattern::Op::TextField && step.a > 0 && next == 0 &&
               t.text.column < 0) {
      t.text = {step.column, step.a, 0};
    } else {
      return t;
    }
  }
  t.usable = next == 3;
  if (t.usable) prepare_batch(t);
  return t;
}

// `record` needs room for the whole template, and may be partly filled when the result is false.
// Without a text field, site[0] is not used.
bool site_record(const EditPattern& pattern, const std::string_view site[4], char* record) {
  const Template& t = template_of(pattern);
  if (!t.usable) return false;
  std::memcpy(record, t.bytes.data(), t.bytes.size());
  if (t.text.column >= 0) store_padded(record + t.text.column, t.text.width, site[0]);
  for (int k = 0; k < 3; ++k) {
    const Template::Field& f = t.fields[k];
    char* out = record + f.column;
    const std::string_view text = site[k + 1];
    if (f.width == kWidth && f.decimals == kDecimals && coordinate_in_writer_layout(text)) {
      // Right-justified: 10 characters start 4 columns into the field, and the template's blanks
      // fill the rest.
      std::memcpy(out + (kWidth - text.size()), text.data(), text.size());
      continue;
    }
    double value;
    if (!parse_real(text, 0, value)) return false;
    format_fixed(out, f.width, f.decimals, value, false);
  }
  return true;
}

bool emit_site_record(RecordSink& out, const EditPattern& pattern, const std::string_view site[4],
                      Where where) {
  char record[64];
  const std::size_t length = template_of(pattern).bytes.size();
  // The length is checked before anything is written to the buffer. Space in `out` is asked for
  // only once the record is complete, so a false result leaves `out` untouched.
  if (length > sizeof record || !site_record(pattern, site, record)) return false;
  std::memcpy(out.emit_space(length, where), record, length);
  return true;
}

}  // namespace wfmerge::centres
