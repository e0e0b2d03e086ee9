// The records of a shift file read: the header and its use_ws_distance, an
// entry's three statements with their checks, and the count of the first
// R vector's entries that gives a block its WF count.
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

#include "console/warnings.h"
#include "files/input_file.h"
#include "records/free_format.h"
#include "text/fixed_format.h"
#include "text/text256.h"
#include "wsvec/internal.h"

namespace wfmerge::wsvec {

// The pattern is parsed once, at the first call, and the same object is handed out from then on.
const EditPattern& entry_pattern() {
  static const EditPattern p = EditPattern::constant("(5I5/I5/(3I5))");
  return p;
}

namespace {

// A carriage return or line feed does not count as blank here: only_blanks_left must tell the end
// of a record from the blanks before it.
bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

std::string entries(std::int64_t n) {
  return std::to_string(n) + (n == 1 ? " entry" : " entries");
}

// Indexed by the number of values in a statement, for the messages of read_integers: 1, 3 and 5
// have names, the counts between them none.
const char* const kNames[] = {"", "ndeg", "", "T1 T2 T3", "", "R1 R2 R3 m n"};

// Returns a bit for each value that the record gave, bit k for v[k]; read_integers compares them
// with the full set. A count other than 1 or 3 is read as five values, so `v` must then have room
// for five.
std::uint32_t read_general(InputFile& in, std::string_view rec, std::int32_t* v, int count,
                           Where where) {
  switch (count) {
    case 1:
      return read_free_given(in, rec, {FreeTarget::integer(&v[0])}, where);
    case 3:
      return read_free_given(
          in, rec,
          {FreeTarget::integer(&v[0]), FreeTarget::integer(&v[1]), FreeTarget::integer(&v[2])},
          where);
    default:
      return read_free_given(
          in, rec,
          {FreeTarget::integer(&v[0]), FreeTarget::integer(&v[1]), FreeTarget::integer(&v[2]),
           FreeTarget::integer(&v[3]), FreeTarget::integer(&v[4])},
          where);
  }
}

// An entry's count of shifts: 1 or more, and within its I5 field.
void check_count(const InputFile& in, std::int32_t ndeg, Line line) {
  if (ndeg < 1)
    in.fail(at(line), in.records(),
            "ndeg is " + std::to_string(ndeg) + "; each entry must have 1 shift or more");
  // A value read by its columns cannot exceed this, five digits ending at 99999; one read
  // free-format can.
  if (ndeg > kMostField)
    in.fail(at(line), in.records(),
            "ndeg is " + std::to_string(ndeg) +
                ", which does not fit the 5 columns (I5) of the merged file: at most " +
                std::to_string(kMostField));
}

}  // namespace

// Each field is taken as blanks, an optional minus, then digits up to its last column. "   -7"
// gives -7 and "    0" gives 0, while "   07", "   -0" and "7    " are refused. On false, `values`
// may already hold the fields before the one refused.
bool in_writer_columns(const char* p, int count, std::int32_t* values) {
  for (int f = 0; f < count; ++f, p += kField) {
    std::size_t i = 0;
    while (i < kField && p[i] == ' ') ++i;
    const bool negative = i < kField && p[i] == '-';
    if (negative) ++i;
    if (i == kField) return false;  // no digit
    // I5 writes no leading zero, and no "-0".
    if (p[i] == '0' && (i + 1 < kField || negative)) return false;
    std::int32_t v = 0;
    for (; i < kField; ++i) {
      // A character below '0' wraps round to a large unsigned value, so the one comparison refuses
      // it as well as those above '9'. A blank after a digit fails here too, which is what holds
      // the number to the right edge.
      const auto d = static_cast<unsigned>(p[i] - '0');
      if (d > 9) return false;
      v = v * 10 + static_cast<std::int32_t>(d);
    }
    values[f] = negative ? -v : v;
  }
  return true;
}

// Tries the strict columns first and falls back on the free-format read, which takes the same
// values in other spellings. Callers can copy a returned text to the merged file's layout
// unchanged; null tells them to format and range-check the values themselves.
const char* read_integers(InputFile& in, std::int32_t* values, int count, Where where) {
  const std::string_view rec = in.take_record(where);
  const std::size_t width = kField * static_cast<std::size_t>(count);
  // The length must match exactly, 25, 5 or 15 characters: a longer record may hold more than its
  // columns show. Values left by a failed attempt do not matter, as the free-format read must give
  // every one or the statement is refused.
  if (rec.size() == width && in_writer_columns(rec.data(), count, values)) return rec.data();
  // A file cut short ends in a record shorter than the writer makes it,
  // which would otherwise read as the values it still holds.
  if (in.last_unterminated() && rec.size() < width)
    in.fail(where, in.records(),
            "the last record ends after " +
                counted(static_cast<std::int64_t>(rec.size()), "character") +
                " without a line feed; the file looks truncated");
  // The low `count` bits set: 7 for a shift's three values, 31 for an index record's five. A shift
  // that gives T1 and T3 but not T2 returns 5, and the message then counts 2 of its 3 values.
  const std::uint32_t all = (std::uint32_t{1} << count) - 1;
  const std::uint32_t given = read_general(in, rec, values, count, where);
  if (given != all) {
    int taken = 0;
    for (int k = 0; k < count; ++k) taken += (given >> k) & 1;
    in.fail(where, in.records(),
            "the statement of " + std::string(kNames[count]) + " took " + std::to_string(taken) +
                " of its " + std::to_string(count) +
                " values: a value left out (a null value or a slash) is not taken in a shift "
                "file");
  }
  return nullptr;
}

// Takes blank records one by one and stops in front of the first that holds anything, which stays
// unread for the next statement. The usual case is settled within the read buffer, without a
// statement.
bool only_blanks_left(InputFile& in, Where where) {
  for (;;) {
    if (in.at_end(where)) return true;
    std::size_t lead = 0;
    const std::string_view rest = in.buffered(lead);
    std::size_t i = 0;
    while (i < rest.size() && is_blank(rest[i])) ++i;
    // A carriage return ends a record as a line feed after it does.
    if (i + 1 < rest.size() && rest[i] == '\r' && rest[i + 1] == '\n') ++i;
    // Something other than blanks and a line end stands here. A carriage return followed by
    // another character counts as content, but one that is the buffer's last byte is still
    // undecided, since its line feed may come next.
    if (i < rest.size() && rest[i] != '\n' && (rest[i] != '\r' || i + 1 < rest.size()))
      return false;
    if (i == rest.size() || rest[i] == '\r') {
      // Blanks to the end of what is read: the record may go on beyond it.
      const InputFile::Mark before = in.mark();
      const std::string_view rec = in.take_record(where);
      for (char c : rec)
        if (!is_blank(c)) {
          // The record belongs to the next entry, so the file goes back to where the record began.
          in.resume(before);
          return false;
        }
      continue;
    }
    // The blanks, the carriage return if there is one, and the line feed, as one record: "  \r\n"
    // leaves i at 3 and takes 4 bytes.
    in.take_buffered(i + 1, 1);
  }
}

// Tries each place where the key stands, in either case, and returns the first that has an equals
// sign and a logical after it; an unusable one does not end the search. "use_ws_distance = .true."
// gives true with the text ".true.".
Distance distance_of(std::string_view header) {
  static constexpr std::string_view kKey = "use_ws_distance";
  Distance d;
  // Written as a sum, since header.size() - kKey.size() would wrap round for a header shorter than
  // the key.
  for (std::size_t at = 0; at + kKey.size() <= header.size(); ++at) {
    bool match = true;
    for (std::size_t k = 0; k < kKey.size() && match; ++k)
      match = std::tolower(static_cast<unsigned char>(header[at + k])) == kKey[k];
    if (!match) continue;
    std::size_t p = at + kKey.size();
    while (p < header.size() && is_blank(header[p])) ++p;
    if (p >= header.size() || header[p] != '=') continue;
    ++p;
    while (p < header.size() && is_blank(header[p])) ++p;
    std::size_t end = p;
    while (end < header.size() && !is_blank(header[end]) && header[end] != ',') ++end;
    const std::string_view token = header.substr(p, end - p);
    // A logical as a free-format read takes it: an optional point, then T
    // or F.
    std::size_t q = !token.empty() && token[0] == '.' ? 1 : 0;
    // Nothing after the equals sign, or a point alone, gives no value.
    if (q >= token.size()) continue;
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(token[q])));
    // The first letter decides and the rest of the token is not looked at, so "T", ".t." and
    // "true" all mean true.
    if (c != 't' && c != 'f') continue;
    d.stated = true;
    d.value = c == 't';
    d.text = std::string(token);
    return d;
  }
  return d;
}

void read_header(InputFile& in, Plan& plan, std::size_t b) {
  const std::string_view rec = in.take_record(at(Line::kReadHeader));
  if (b == 0) plan.header = std::string(Text256(rec).trimmed());
  // The setting is sought in the whole record, not in the 256 characters kept for the merged file.
  // `d` has its own copy of the text, so the record is no longer needed once the statement ends.
  const Distance d = distance_of(rec);
  in.end_statement();
  if (!d.stated) return;
  if (!plan.distance.stated) {
    plan.distance = d;
    plan.distance_block = b;
    return;
  }
  // Values are compared, not spellings: "T" in one block agrees with ".true." in another.
  if (d.value == plan.distance.value) return;
  const std::size_t first = plan.distance_block;
  const std::string name = first < plan.blocks.size() ? plan.blocks[first].name : in.name();
  in.fail(at(Line::kReadHeader), in.records(),
          "the header gives use_ws_distance=" + d.text + ", where " + block_label(first + 1, name) +
              " gives use_ws_distance=" + plan.distance.text +
              ": the shifts of one merge must all be found the same way");
}

// Reads entries until R changes or the file ends, then goes back, so that an EntryReader can read
// the same entries knowing the WF count. The order of m and n cannot be checked yet, as it depends
// on that count; EntryReader does it.
std::int32_t count_first_group(InputFile& in) {
  if (only_blanks_left(in, at(Line::kReadIndex))) return 0;
  // Marked after any blank records, so the file resumes at the first entry itself.
  const InputFile::Mark start = in.mark();
  std::int32_t first[5] = {0, 0, 0, 0, 0};
  std::int64_t count = 0;
  for (;;) {
    std::int32_t index[5];
    read_integers(in, count == 0 ? first : index, 5, at(Line::kReadIndex));
    // This index record already belongs to the second R vector; resume() below gives it back with
    // the rest.
    if (count > 0 && !same_vector(index, first)) break;
    std::int32_t ndeg = 0;
    read_integers(in, &ndeg, 1, at(Line::kReadDegeneracy));
    check_count(in, ndeg, Line::kReadDegeneracy);
    // The shifts are read merely to reach the next index record; their range is left to
    // EntryReader::shift.
    for (std::int32_t k = 0; k < ndeg; ++k) {
      std::int32_t t[3];
      read_integers(in, t, 3, at(Line::kReadShift));
    }
    ++count;
    if (only_blanks_left(in, at(Line::kReadIndex))) break;
  }
  // Rounded, then squared again in integers, so the floating-point root cannot let a wrong count
  // through: 16 entries give 4, while 12 give 3, and 9 is not 12.
  const auto nw = static_cast<std::int64_t>(std::llround(std::sqrt(static_cast<double>(count))));
  if (nw * nw != count)
    in.fail(at(Line::kCountFirstGroup), in.records(),
            "the first R vector, " + vector_text(first) + ", has " + entries(count) +
                ", which is not the square of a WF count: each R vector has an entry for every "
                "pair (m, n) of the block's WFs");
  in.resume(start);
  return static_cast<std::int32_t>(nw);
}

void EntryReader::refuse(Line line, const std::string& cause) const {
  in_.fail(at(line), in_.records(), cause);
}

// Setting k_ to 0 makes the next entry, by entry() or by fast() and take(), the one that sets the
// group's R vector. groups_ goes up first, so messages number the R vectors from 1.
bool EntryReader::next_group() {
  if (only_blanks_left(in_, at(lines_.index))) return false;
  ++groups_;
  k_ = 0;
  return true;
}

// The first entry of a group fixes its R vector after checking it; the later ones must repeat it.
// Every `ndeg` returned must be followed by that many calls of shift(), or the next index record
// would be read from a shift. nw_ must be at least 1, and the caller stops after nw_ * nw_
// entries.
std::int32_t EntryReader::entry(const Expected& x, std::int32_t* index, const char** index_text) {
  // For the first entry next_group() has already found that the file goes on; for a later one, an
  // end here is reported as a cut R vector rather than as a failed read.
  if (k_ > 0 && only_blanks_left(in_, at(lines_.index)))
    refuse(lines_.index, "the file ends in R vector " + std::to_string(groups_) + ", " +
                             vector_text(r_) + ", after " + entries(k_) + " of its " +
                             std::to_string(size_) + ": the R vector is cut short");
  *index_text = read_integers(in_, index, 5, at(lines_.index));
  if (k_ == 0) {
    // Can fail only for a record read free-format: -9999 and 99999 just fill five columns.
    for (int c = 0; c < 3; ++c)
      if (index[c] < kLeastField || index[c] > kMostField)
        refuse(lines_.index,
               "R vector " + std::to_string(groups_) + " has the component R" +
                   std::to_string(c + 1) + " = " + std::to_string(index[c]) +
                   ", which does not fit the 5 columns (I5) of the merged file: it must lie "
                   "from " +
                   std::to_string(kLeastField) + " to " + std::to_string(kMostField));
    // x.plan must be set for a group's first entry. `ref` indexes the blocks in the two refusals
    // below, which need a reference block, and nowhere else.
    const Plan& plan = *x.plan;
    const auto ref = static_cast<std::size_t>(plan.reference);
    if (x.beyond)
      refuse(lines_.index, "R vector " + std::to_string(groups_) + " is " + vector_text(index) +
                               ", beyond the " + std::to_string(plan.blocks[ref].nrpts) +
                               " R vectors of the first block with WFs, " +
                               block_label(ref + 1, plan.blocks[ref].name) +
                               ": every block must list the same R vectors in the same order");
    if (x.reference != nullptr && !same_vector(index, x.reference))
      refuse(lines_.index, "R vector " + std::to_string(groups_) + " is " + vector_text(index) +
                               ", where the first block with WFs, " +
                               block_label(ref + 1, plan.blocks[ref].name) + ", has " +
                               vector_text(x.reference) +
                               ": every block must list the same R vectors in the same order");
    // Kept only once the checks have passed; the group's later entries are compared with it.
    std::memcpy(r_, index, sizeof r_);
    // The text is copied, as the record's own lasts only until the next read. Where there is none,
    // the values are written as I5 would write them, so that fast() can still compare the later
    // entries by their bytes.
    if (*index_text != nullptr) {
      std::memcpy(r_text_, *index_text, sizeof r_text_);
    } else {
      for (int c = 0; c < 3; ++c)
        format_integer(r_text_ + kField * static_cast<std::size_t>(c), static_cast<int>(kField),
                       index[c], false);
    }
  } else if (!same_vector(index, r_)) {
    refuse(lines_.index, "R is " + vector_text(index) + ", where the first entry of R vector " +
                             std::to_string(groups_) + " has " + vector_text(r_) +
                             ": the entries of one R vector must all hold it");
  }
  // The place in the group gives both indices, n running fastest: with 3 WFs, the entry after 5
  // others must have m = 5 / 3 + 1 = 2 and n = 5 % 3 + 1 = 3.
  const auto m = static_cast<std::int32_t>(k_ / nw_ + 1);
  const auto n = static_cast<std::int32_t>(k_ % nw_ + 1);
  constexpr const char* kOrder =
      ": for each R vector, m runs from 1 to the block's WF count and n from 1 to it inside m";
  if (index[3] != m)
    refuse(lines_.index, "m is " + std::to_string(index[3]) + " where " + std::to_string(m) +
                             " was expected" + kOrder);
  if (index[4] != n)
    refuse(lines_.index, "n is " + std::to_string(index[4]) + " where " + std::to_string(n) +
                             " was expected" + kOrder);
  std::int32_t ndeg = 0;
  read_integers(in_, &ndeg, 1, at(lines_.degeneracy));
  check_count(in_, ndeg, lines_.degeneracy);
  ++k_;
  return ndeg;
}

const char* EntryReader::shift(std::int32_t* t) {
  const char* text = read_integers(in_, t, 3, at(lines_.shift));
  // Five columns cannot hold a value outside the range, so the check below is for free-format
  // records.
  if (text != nullptr) return text;
  for (int c = 0; c < 3; ++c)
    if (t[c] < kLeastField || t[c] > kMostField)
      refuse(lines_.shift, "the shift component T" + std::to_string(c + 1) + " = " +
                               std::to_string(t[c]) +
                               " does not fit the 5 columns (I5) of the merged file: it must "
                               "lie from " +
                               std::to_string(kLeastField) + " to " + std::to_string(kMostField));
  return nullptr;
}

// One remembered record per slot, a new one replacing the old. `p` must have 16 readable bytes.
// Records that fail are not remembered and are examined again each time.
bool ShiftMemo::in_columns(const char* p) {
  std::uint64_t a, b;
  std::memcpy(&a, p, 8);
  std::memcpy(&b, p + 8, 8);
  // The top 8 bits of the mix pick one of the 256 slots, so kSlots and the shift by 56 must change
  // together. Two records that share a slot cost a new examination, not a wrong answer, since all
  // 16 bytes are compared.
  const auto slot =
      static_cast<std::size_t>(((a * 0x9E3779B97F4A7C15ull) ^ (b * 0xC2B2AE3D27D4EB4Full)) >> 56);
  // used_ keeps a slot that was never filled from matching.
  if (used_[slot] && std::memcmp(keys_[slot], p, kShiftWidth + 1) == 0) return true;
  std::int32_t t[3];
  if (p[kShiftWidth] != '\n' || !in_writer_columns(p, 3, t)) return false;
  std::memcpy(keys_[slot], p, kShiftWidth + 1);
  used_[slot] = true;
  return true;
}

// Compares bytes where entry() compares numbers, and changes neither the reader nor the file, so
// that after false the statements start at the same entry and give any message. It has no test for
// a group beyond the reference block's last, which entry() makes.
bool EntryReader::fast(const char* reference, const char* m_text, const char* n_text,
                       ShiftMemo& memo, FastEntry& e) {
  std::size_t lead = 0;
  const std::string_view v = in_.buffered(lead);
  constexpr std::size_t kHead = kIndexWidth + 1 + kCountWidth + 1;
  if (v.size() < kHead) return false;
  const char* p = v.data();
  // The line feeds must stand at offsets 25 and 31 of the 32-byte head; a record that ends in a
  // carriage return and line feed therefore goes to the statements.
  if (p[kIndexWidth] != '\n' || p[kHead - 1] != '\n') return false;
  if (std::memcmp(p + 3 * kField, m_text, kField) != 0 ||
      std::memcmp(p + 4 * kField, n_text, kField) != 0)
    return false;
  std::int32_t r[3] = {0, 0, 0};
  // `r` is filled for the first entry alone. Later ones need no parsing, since r_text_ holds the
  // same R vector in columns.
  if (k_ == 0) {
    // The group's R vector: in columns (and so within I5), and the
    // reference block's.
    if (!in_writer_columns(p, 3, r)) return false;
    if (reference != nullptr && std::memcmp(p, reference, 3 * kField) != 0) return false;
  } else if (std::memcmp(p, r_text_, 3 * kField) != 0) {
    return false;
  }
  std::int32_t ndeg = 0;
  // No upper limit is needed, as five columns hold at most 99999.
  if (!in_writer_columns(p + kIndexWidth + 1, 1, &ndeg) || ndeg < 1) return false;
  // The head and 16 bytes a shift: 2 shifts make 32 + 32 = 64 bytes. An entry that runs past the
  // buffer is left to the statements.
  const std::size_t size = kHead + static_cast<std::size_t>(ndeg) * (kShiftWidth + 1);
  if (v.size() < size) return false;
  for (const char* t = p + kHead; t < p + size; t += kShiftWidth + 1)
    if (!memo.in_columns(t)) return false;
  // e.bytes points into the read buffer, so the entry must be used before the file is read
  // further.
  e = {p, size, ndeg, {r[0], r[1], r[2]}};
  return true;
}

// Must follow a fast() that returned true, with no read between them.
void EntryReader::take(const FastEntry& e) {
  // For later entries e.r holds zeros, so copying it then would lose the group's R vector. The
  // copy also comes before take_buffered(), while e.bytes still stands in the buffer.
  if (k_ == 0) {
    std::memcpy(r_, e.r, sizeof r_);
    std::memcpy(r_text_, e.bytes, sizeof r_text_);
  }
  ++k_;
  // An index record, an ndeg record and the shifts: counting them keeps the record numbers in
  // later messages right.
  in_.take_buffered(e.size, 2 + e.ndeg);
}

// The plan must have a reference block, and `missing` points to the three components of its R
// vector after the last one this block gave: after 3 of 5, it is number 4.
void refuse_fewer_vectors(const InputFile& in, const Plan& plan, std::int32_t groups,
                          const std::int32_t* missing) {
  const auto ref = static_cast<std::size_t>(plan.reference);
  in.fail(at(Line::kEndOfBlock), in.records(),
          "the file ends after " + counted(groups, "R vector") +
              ", where the first block with WFs, " + block_label(ref + 1, plan.blocks[ref].name) +
              ", has " + std::to_string(plan.blocks[ref].nrpts) + ": its R vector " +
              std::to_string(groups + 1) + " is " + vector_text(missing) +
              "; every block must list the same R vectors in the same order");
}

}  // namespace wfmerge::wsvec
