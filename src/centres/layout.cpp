/*
 * Reads the headings and site records of block files, and writes the heading and atom records of
 * the merged file. The free-format reads fill variables that the caller owns, and an item without
 * a value keeps the old content, so calls must follow the order of the records. Output goes
 * through fixed patterns, and the byte counts at the end are worked out from the plan's totals and
 * those patterns.
 */
#include "base/fatal.h"
#include "centres/internal.h"
#include "files/input_file.h"
#include "files/record_sink.h"
#include "records/edit_pattern.h"
#include "records/free_format.h"
#include "text/text256.h"

namespace wfmerge::centres {

const EditPattern& count_pattern() {
  // Being static, the pattern keeps one address for the whole run, by which template_of finds the
  // template it has kept.
  static const EditPattern p = EditPattern::constant("(i6)");
  return p;
}
const EditPattern& centre_pattern() {
  static const EditPattern p = EditPattern::constant("(\"X\",6x,3(f14.8,3x))");
  return p;
}
const EditPattern& atom_pattern() {
  static const EditPattern p = EditPattern::constant("(a2,5x,3(f14.8,3x))");
  return p;
}

bool read_heading(InputFile& in, State& state, Line count_line, Line comment_line) {
  const std::uint32_t count =
      read_free_given(in, {FreeTarget::integer(&state.nsites)}, at(count_line));
  const std::uint32_t comment =
      read_free_given(in, {FreeTarget::text(&state.token)}, at(comment_line));
  // Tested only after both reads: a count record without a value must not keep the comment record
  // from being consumed.
  return count != 0 && comment != 0;
}

void read_site(InputFile& in, char* name, int name_length, Xyz& xyz, Line line) {
  read_site(in, in.take_record(at(line)), name, name_length, xyz, line);
}

void read_site(InputFile& in, std::string_view rec, char* name, int name_length, Xyz& xyz,
               Line line) {
  read_free(in, rec,
            {FreeTarget::text(name, name_length), FreeTarget::real(&xyz[0]),
             FreeTarget::real(&xyz[1]), FreeTarget::real(&xyz[2])},
            at(line));
}

int first_value_is_x(std::string_view rec) {
  if (rec.empty()) return -1;
  const char c = rec[0];
  // "X 1.0" and "X,1.0" give 1, "Xe 1.0" gives 0.
  if (c == 'X')  // a value of its own when a separator or the record's end follows
    return rec.size() == 1 || rec[1] == ' ' || rec[1] == '\t' || rec[1] == ',' || rec[1] == '/';
  if (c == ' ' || c == '\t' || c == ',' || c == '/' || c == '\'' || c == '"' ||
      (c >= '0' && c <= '9'))
    return -1;
  return 0;  // an undelimited value that begins with another character
}

bool read_symbol(InputFile& in, Text256& token) {
  return read_symbol(in, in.take_record(at(Line::kReadSymbol)), token);
}

bool read_symbol(InputFile& in, std::string_view rec, Text256& token) {
  if (const int x = first_value_is_x(rec); x >= 0) {
    // The token holds 256 characters: a longer word is looked at no further.
    token.assign(rec.substr(0, x == 1 ? 1 : first_value_length(rec.substr(0, Text256::kLength))));
    // This path bypasses read_free, so it ends the statement itself.
    in.end_statement();
    return x == 1;
  }
  read_free(in, rec, {FreeTarget::text(&token)}, at(Line::kReadSymbol));
  // A null value leaves the token alone, so an "X" from the record before still counts as one
  // here.
  return token.holds("X");
}

void write_heading(RecordSink& out, const Plan& plan) {
  WriteList values;
  // Added in 64 bits, since two 32-bit counts could overflow.
  write_edited(out, count_pattern(), values.integer(std::int64_t{plan.total} + plan.natoms),
               at(Line::kWriteCount));
  write_free(out, {"Wannier centres, written by tolvik"}, at(Line::kWriteComment));
}

void clear_atoms(AtomName* names, Xyz* xyz, std::int32_t natoms) {
  for (std::int32_t j = 0; j < natoms; ++j) {
    names[j] = {' ', ' '};
    xyz[j] = {0.0, 0.0, 0.0};
  }
}

void write_atoms(RecordSink& out, const AtomName* names, const Xyz* xyz, std::int32_t natoms) {
  WriteList values;
  for (std::int32_t j = 0; j < natoms; ++j) {
    // The list is reused, so the atom before must be dropped first.
    values.clear();
    values.text(names[j].data(), 2).reals(xyz[j].data(), 3);
    write_edited(out, atom_pattern(), values, at(Line::kWriteAtom));
  }
}

// The count record, the comment record and 56 bytes per site record.
std::uint64_t output_size(const Plan& plan) {
  // A negative count is taken as 0, as the cast would make it huge. A site record is 7 columns,
  // three fields of 14, two gaps of 3 and a line feed: 56. Two centres and one atom give 7 + 36 +
  // 168 = 211.
  const auto sites = static_cast<std::uint64_t>(std::max(plan.total, 0)) +
                     static_cast<std::uint64_t>(std::max(plan.natoms, 0));
  return 7 + 36 + 56 * sites;
}

std::uint64_t sequential_memory(const Plan& plan) {
  return sizeof(Xyz) * static_cast<std::uint64_t>(std::max(plan.total, 0)) +
         (sizeof(AtomName) + sizeof(Xyz)) * static_cast<std::uint64_t>(std::max(plan.natoms, 0));
}

}  // namespace wfmerge::centres
