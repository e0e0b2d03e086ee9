#include "centres/layout.h"

#include <climits>
#include <optional>

#include "base/fatal.h"
#include "console/warnings.h"
#include "files/input_file.h"
#include "files/record_sink.h"
#include "passes/block_names.h"
#include "records/edit_pattern.h"
#include "records/free_format.h"
#include "text/text256.h"

namespace wfmerge::centres {

const EditPattern& count_pattern() {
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
    in.end_statement();
    return x == 1;
  }
  read_free(in, rec, {FreeTarget::text(&token)}, at(Line::kReadSymbol));
  return token.holds("X");
}

Plan first_pass(std::span<const std::string> names, RecordSink& con, EarlyCentres* early) {
  Plan plan;
  // Sized once, not grown by doubling (which holds two copies at its peak).
  plan.files.reserve(names.size());
  plan.identity.reserve(names.size());
  plan.ncentres.reserve(names.size());
  plan.late.reserve(names.size());
  plan.nsites.reserve(names.size());
  State& state = plan.after_pass1;
  std::optional<EarlyWriter> writer;
  if (early != nullptr) writer.emplace(*early);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto b = static_cast<std::int32_t>(i + 1);
    plan.files.push_back(block_file_name(names[i], b + 1, at(Line::kOpenBlock)));
    const std::string& name = plan.files.back();
    std::int32_t count = 0;
    {
      InputFile in(name, at(Line::kOpenBlock));
      plan.identity.push_back(in.identity());
      const bool given = read_heading(in, state, Line::kReadCount, Line::kReadComment);
      if (writer) writer->begin_block(i, given, state);
      // A centre record's first token is exactly "X".
      std::int32_t late = 0;
      for (std::int32_t s = 0; s < state.nsites; ++s) {
        if (writer && writer->writing()) {
          // Every record so far a centre: count stays equal to s.
          const std::int32_t run = writer->centres(in, state.token, state.nsites - s);
          count += run;
          s += run;
          if (s == state.nsites) break;
        }
        const bool centre = writer && writer->writing()
                                ? writer->site(in, state.token, state.nsites - s)
                                : read_symbol(in, state.token);
        if (centre && count < s && late == 0) late = s + 1;
        count += centre;
      }
      plan.late.push_back(late);
      if (writer) writer->end_block(in, count);
      plan.nsites.push_back(state.nsites);
    }  // closed: 70
    plan.ncentres.push_back(count);
    write_free(con, {"block # ", b, "file = ", name, " ncentres = ", count}, at(Line::kBlockLine));
    const std::int64_t sum = std::int64_t{plan.total} + count;
    if (sum > INT32_MAX)
      throw FatalError(at(Line::kBlockLine), "file " + quoted(name), 0,
                       "the centre counts of blocks 1 to " + std::to_string(b) + " add up to " +
                           std::to_string(sum) + ", more than 2147483647");
    plan.total = static_cast<std::int32_t>(sum);
  }
  plan.natoms = state.nsites - (plan.ncentres.empty() ? 0 : plan.ncentres.back());
  return plan;
}

void warn_after_first_pass(const Plan& plan, Warnings& warn, const std::string& output) {
  check_block_names(plan.files, plan.identity, output.c_str(), warn);
  const std::size_t blocks = plan.files.size();
  for (std::size_t b = 0; b < blocks; ++b) {
    if (plan.late[b] != 0)
      warn.add(static_cast<std::int64_t>(b + 1),
               {"centre-after-atom", "with a centre (X) after an atom record"},
               block_label(b + 1, plan.files[b]) + ": site record " + std::to_string(plan.late[b]) +
                   " is a centre (X) after an atom record; centres must come first, as the "
                   "merged file takes the block's first " +
                   counted(plan.ncentres[b], "site record") +
                   " as its centres, atom coordinates among them");
    const std::int64_t atoms = std::int64_t{plan.nsites[b]} - plan.ncentres[b];
    if (b + 1 < blocks && atoms != plan.natoms)
      warn.add(static_cast<std::int64_t>(b + 1),
               {"atom-count-differs", "whose atom count differs from the last block's"},
               block_label(b + 1, plan.files[b]) + " has " + counted(atoms, "atom record") +
                   ", the last block (" + quoted(plan.files.back()) + ") " +
                   std::to_string(plan.natoms) + ": the merged file holds " +
                   counted(plan.natoms, "atom record") +
                   ", the count of the last block and the atoms of the first");
  }
}

void write_heading(RecordSink& out, const Plan& plan) {
  WriteList values;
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
    values.clear();
    values.text(names[j].data(), 2).reals(xyz[j].data(), 3);
    write_edited(out, atom_pattern(), values, at(Line::kWriteAtom));
  }
}

// The count record, the comment record and 56 bytes per site record.
std::uint64_t output_size(const Plan& plan) {
  const auto sites = static_cast<std::uint64_t>(std::max(plan.total, 0)) +
                     static_cast<std::uint64_t>(std::max(plan.natoms, 0));
  return 7 + 36 + 56 * sites;
}

std::uint64_t sequential_memory(const Plan& plan) {
  return sizeof(Xyz) * static_cast<std::uint64_t>(std::max(plan.total, 0)) +
         (sizeof(AtomName) + sizeof(Xyz)) * static_cast<std::uint64_t>(std::max(plan.natoms, 0));
}

}  // namespace wfmerge::centres
