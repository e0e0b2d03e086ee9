#include <algorithm>
#include <array>
#include <climits>
#include <string>
#include <vector>

#include "centres/centres.h"
#include "records/records.h"

namespace wfmerge {

namespace {

constexpr const char* kSource = "centres";
constexpr Where at(int line) {
  return {kSource, line};
}

// The file layout's fixed-column records.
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

using Xyz = std::array<double, 3>;
using AtomName = std::array<char, 2>;

// The count record and the comment record that open every block file.
void read_heading(InputFile& in, std::int32_t& nsites, Text256& token, int count_line,
                  int comment_line) {
  read_free(in, {FreeTarget::integer(&nsites)}, at(count_line));
  read_free(in, {FreeTarget::text(&token)}, at(comment_line));
}

std::uint64_t bytes_for(std::int32_t count, std::uint64_t each) {
  return count > 0 ? static_cast<std::uint64_t>(count) * each : 0;
}

// One site record read as a text item and three reals.
void read_site(InputFile& in, char* name, int name_length, Xyz& xyz, int line) {
  read_free(in,
            {FreeTarget::text(name, name_length), FreeTarget::real(&xyz[0]),
             FreeTarget::real(&xyz[1]), FreeTarget::real(&xyz[2])},
            at(line));
}

}  // namespace

void merge_centres(std::span<const std::string> names, RecordSink& con, Progress& progress) {
  std::vector<std::string> files;
  std::vector<std::int32_t> ncentres;  // centre records counted per block
  std::int32_t total = 0;
  std::int32_t nsites = 0;
  Text256 token;

  // Pass 1: count the centre records (first token exactly "X").
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto b = static_cast<std::int32_t>(i + 1);
    files.push_back(block_file_name(names[i], b + 1, at(63)));
    const std::string& name = files.back();
    std::int32_t count = 0;
    {
      InputFile in(name, at(63));
      read_heading(in, nsites, token, 64, 65);
      for (std::int32_t s = 0; s < nsites; ++s) {
        read_free(in, {FreeTarget::text(&token)}, at(67));
        if (blank_padded_equal(token.trimmed(), "X")) ++count;
      }
    }  // closed: 70
    ncentres.push_back(count);
    write_free(con, {"block # ", b, "file = ", name, " ncentres = ", count}, at(71));
    const std::int64_t sum = std::int64_t{total} + count;
    if (sum > INT32_MAX)
      throw FatalError(at(71), "file " + quoted(name), 0,
                       "the centre counts of blocks 1 to " + std::to_string(b) + " add up to " +
                           std::to_string(sum) + ", more than 2147483647");
    total = static_cast<std::int32_t>(sum);
  }

  write_free(con, {"Final number of centres = ", total}, at(75));
  const auto centre_xyz = allocate_array<Xyz>(bytes_for(total, sizeof(Xyz)), at(78));
  const std::int32_t natoms = nsites - (ncentres.empty() ? 0 : ncentres.back());
  write_free(con, {"number of atoms = ", natoms}, at(79));
  const auto atom_name = allocate_array<AtomName>(bytes_for(natoms, sizeof(AtomName)), at(81));
  const auto atom_xyz = allocate_array<Xyz>(bytes_for(natoms, sizeof(Xyz)), at(82));
  // centre_xyz arrives zero-filled: cleared.

  // Pass 2: the centres of every block, the atoms of the first.
  std::int32_t icentre = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string& name = files[i];
    write_free(con, {"Reading ", name}, at(87));
    InputFile in(name, at(88));
    read_heading(in, nsites, token, 89, 90);
    for (std::int32_t c = 0; c < ncentres[i]; ++c) {
      ++icentre;
      if (icentre > total) {
        write_free(con, {"Something wrong, too many centres", icentre, total}, at(94));
        throw QuietStop{};
      }
      read_site(in, token.data(), Text256::kLength, centre_xyz[icentre - 1], 97);
    }
    if (i == 0) {
      for (std::int32_t j = 0; j < natoms; ++j)
        read_site(in, atom_name[j].data(), 2, atom_xyz[j], 101);
    }
  }  // each closed: 104

  write_free(con, {"Writing ", "wann_centres.xyz"}, at(109));
  // The count record, the comment record and 56 bytes per site record.
  progress.set_total(7 + 36 + 56 * (bytes_for(total, 1) + bytes_for(natoms, 1)));
  OutputFile out("wann_centres.xyz", at(110), &progress);
  WriteList values;
  write_edited(out, count_pattern(), values.integer(std::int64_t{total} + natoms), at(111));
  write_free(out, {"Wannier centres, written by tolvik"}, at(112));
  for (std::int32_t s = 0; s < total; ++s) {
    values.clear();
    write_edited(out, centre_pattern(), values.reals(centre_xyz[s].data(), 3), at(114));
  }
  for (std::int32_t j = 0; j < natoms; ++j) {
    values.clear();
    values.text(atom_name[j].data(), 2).reals(atom_xyz[j].data(), 3);
    write_edited(out, atom_pattern(), values, at(117));
  }
  // In place before the driver's closing banner: a run whose file could not
  // be completed never reports success.
  out.commit(at(119));
}

}  // namespace wfmerge
