// Centre records in the writer's layout, made into the merged file's
// records many at a time. Each record's characters are classified a vector
// at a time, a bit per character and class, and the record is judged and
// laid out from those bits without a branch on its characters: 64 bytes in
// two steps where the processor has 32-byte vectors, in four otherwise.
// Records written with fixed columns (the usual case: the same length, and
// each value ending in the same column) are judged against their shared
// shape instead, each byte against its column's rule, and laid out with
// the same moves, which costs about half as much.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "centres/record_template.h"
#include "centres/site_record.h"
#include "records/edit_pattern.h"
#include "simd/simd.h"

namespace wfmerge::centres {

namespace {

using simd::Classes;

// The lowest bit's position, and the bit cleared; 63 when there is none.
inline int take_lowest(std::uint64_t& m) {
  const int at = __builtin_ctzll(m | std::uint64_t{1} << 63);
  m &= m - 1;
  return at;
}

// What a site record of these columns must be, byte by byte: a blank
// after the symbol (the X of a centre, which must be there; an atom's
// letters are looked at apart), blanks between the coordinates and after
// the last, and in each coordinate's 14 columns four leading-part bytes
// (blanks, an optional minus, digits), a digit, the point and eight
// digits; then the line feed.
void make_shape(const SiteColumns& c, bool centre, simd::RecordShape& s) {
  std::memset(&s, 0, sizeof s);
  const auto exact = [&](int at, char ch) {
    s.exact[at] = 0xFF;
    s.character[at] = static_cast<unsigned char>(ch);
  };
  for (int at = c.symbol; at < c.length; ++at) exact(at, ' ');
  if (centre) exact(0, 'X');
  exact(c.length, '\n');
  for (const int end : c.ends) {
    for (int at = end - 13; at <= end; ++at) s.exact[at] = 0;
    for (int at = end - 13; at <= end - 10; ++at) s.lead[at] = 0xFF;
    for (int at = end - 9; at <= end; ++at) s.digit[at] = 0xFF;
    s.digit[end - 8] = 0;
    exact(end - 8, '.');
  }
}

// Where each field's 16 bytes go in the template's record.
void field_places(const Template& t, std::size_t put[3]) {
  for (int k = 0; k < 3; ++k) put[k] = static_cast<std::size_t>(t.fields[k].column + kWidth - 16);
}

// The template's record made from a record at p in fixed columns: each
// coordinate's 14 columns, which end at `ends`, into its field.
template <class V>
[[gnu::always_inline]] inline void lay_out_in_columns(const Template& t, const std::size_t put[3],
                                                      const int ends[3], const char* p, char* o) {
  std::memcpy(o, t.line.data(), 64);
  for (int k = 0; k < 3; ++k) V::put16(o + put[k], p + ends[k] - 15, 14);
}

// A letter, as a symbol's characters must be.
inline bool letter(char c) {
  return static_cast<unsigned char>((c | 0x20) - 'a') < 26;
}

// The work of copy_centre_records, with records classified and fields laid
// out by the kernel V.
template <class V>
[[gnu::always_inline]] inline CentreRun copy_with(const Template& t, std::string_view in, char* out,
                                                  std::size_t room, std::size_t most) {
  CentreRun run;
  const std::size_t length = t.bytes.size() + 1;
  std::size_t put[3];
  field_places(t, put);
  const char* p = in.data();
  const char* const p_end = p + in.size() - 64;  // the last place 64 bytes can be read from
  char* o = out;
  const std::size_t records = std::min(most, (room - 64) / length + 1);
  // The columns of the record before, and the shape of the records of the
  // columns met twice in a row (judging a record against it reads 65 bytes).
  SiteColumns before, shaped;
  simd::RecordShape shape;
  std::size_t r = 0;
  for (; r < records && p <= p_end; ++r) {
    if (shaped.length >= 0 && p < p_end && V::fits(shape, p)) {
      lay_out_in_columns<V>(t, put, shaped.ends, p, o);
      p += shaped.length + 1;
      o += length;
      continue;
    }
    const Classes c = V::classify(p);
    if (c.line_feed == 0) break;
    const int n = __builtin_ctzll(c.line_feed);  // the record's length
    const std::uint64_t record = (std::uint64_t{1} << n) - 1;
    // The values: what is not blank, but for the X that begins the record.
    const std::uint64_t values = record & ~c.blank & ~std::uint64_t{1};
    const std::uint64_t starts = values & ~(values << 1);
    const std::uint64_t ends = values & ~(values >> 1);
    // Each value: an optional minus, integer digits without a needless
    // leading zero, a point and eight digits, at most 14 characters. The
    // point is the only one of the record eight places before each value's
    // end; a bit of `bad` is set where a rule is broken.
    const std::uint64_t lead_digit = (starts & ~c.minus) | (starts & c.minus) << 1;
    std::uint64_t bad = (record & ~(c.usual | 1)) | (c.minus & record & ~starts) |
                        ((c.point & record) ^ ends >> 8) | (lead_digit & c.point) |
                        (lead_digit & c.zero & ~(c.point >> 1)) |
                        static_cast<unsigned char>(p[0] ^ 'X') | (~c.blank & 2);
    // The record is laid out as it is judged: bytes past the records
    // taken may be written.
    std::memcpy(o, t.line.data(), 64);
    std::uint64_t s = starts, e = ends;
    SiteColumns columns;
    columns.length = n;
    columns.symbol = 1;
    for (int k = 0; k < 3; ++k) {
      const int first = take_lowest(s);
      const int last = take_lowest(e);
      columns.ends[k] = last;
      // 9 to 13 characters after the first, 10 to 13 after a minus.
      const int sign = static_cast<int>(c.minus >> first & 1);
      bad |= static_cast<unsigned>(last - first - 9 - sign) > static_cast<unsigned>(4 - sign);
      // The 16 bytes that end with the value (15 readable bytes lie before
      // the record), blanks before it, into its field.
      V::put16(o + put[k], p + last - 15, (last - first + 1) & 15);
    }
    bad |= s;  // a fourth value
    if (bad != 0) break;
    if (columns == before && columns != shaped && columns.shapeable()) {
      make_shape(columns, true, shape);
      shaped = columns;
    }
    before = columns;
    p += n + 1;
    o += length;
  }
  run.records = r;
  run.in_bytes = static_cast<std::size_t>(p - in.data());
  run.out_bytes = static_cast<std::size_t>(o - out);
  return run;
}

// copy_with as the body that simd::dispatch instantiates per kernel.
struct CopyRecords {
  template <class V>
  [[gnu::always_inline]] static CentreRun run(const Template* t, std::string_view in, char* out,
                                              std::size_t room, std::size_t most) {
    return copy_with<V>(*t, in, out, room, most);
  }
};

// The work of copy_atom_records, with the kernel V.
template <class V>
[[gnu::always_inline]] inline CentreRun copy_atoms_with(const Template& t, const SiteColumns& c,
                                                        std::string_view in, char* out,
                                                        std::size_t room, std::size_t most) {
  // The shape of the columns met last: most calls are for the same.
  static SiteColumns shaped;
  static simd::RecordShape shape;
  if (!(shaped == c)) {
    make_shape(c, false, shape);
    shaped = c;
  }
  std::size_t put[3];
  field_places(t, put);
  const std::size_t length = t.bytes.size() + 1;
  const char* p = in.data();
  const char* const p_end = p + in.size() - 65;  // the last place 65 bytes can be read from
  char* o = out;
  const std::size_t records = std::min(most, (room - 64) / length + 1);
  std::size_t r = 0;
  for (; r < records && p <= p_end; ++r) {
    // A symbol of one letter or two, in the text field's two columns.
    if (!letter(p[0]) || !(letter(p[1]) || p[1] == ' ') || !V::fits(shape, p)) break;
    lay_out_in_columns<V>(t, put, c.ends, p, o);
    o[0] = p[0];  // the text field takes the symbol, padded with blanks
    o[1] = p[1];
    p += c.length + 1;
    o += length;
  }
  return {r, static_cast<std::size_t>(p - in.data()), static_cast<std::size_t>(o - out)};
}

struct CopyAtoms {
  template <class V>
  [[gnu::always_inline]] static CentreRun run(const Template* t, const SiteColumns* c,
                                              std::string_view in, char* out, std::size_t room,
                                              std::size_t most) {
    return copy_atoms_with<V>(*t, *c, in, out, room, most);
  }
};

}  // namespace

CentreRun copy_centre_records(const EditPattern& pattern, std::string_view in, std::size_t lead,
                              char* out, std::size_t room, std::size_t most, simd::Width width) {
  const Template& t = template_of(pattern);
  // The first value of a record is fetched by the 16 bytes that end with
  // it: 15 bytes before the first record must be there to be read. A record
  // taken is longer than that, so later records have them.
  if (!t.batchable || t.text.column >= 0 || in.size() < 64 || room < 64 || most == 0 || lead < 15)
    return {};
  if (!simd::available(width)) return {};
  return simd::dispatch<CopyRecords>(width, &t, in, out, room, most);
}

CentreRun copy_atom_records(const EditPattern& pattern, const SiteColumns& columns,
                            std::string_view in, std::size_t lead, char* out, std::size_t room,
                            std::size_t most, simd::Width width) {
  const Template& t = template_of(pattern);
  // The shape's rules read a byte before each record and 65 from its start.
  if (!t.batchable || t.text.column != 0 || t.text.width != 2 || columns.symbol != 2 ||
      !columns.shapeable() || in.size() < 65 || room < 64 || most == 0 || lead < 1)
    return {};
  if (!simd::available(width)) return {};
  return simd::dispatch<CopyAtoms>(width, &t, &columns, in, out, room, most);
}

}  // namespace wfmerge::centres
