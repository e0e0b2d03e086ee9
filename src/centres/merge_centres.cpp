#include <algorithm>
#include <climits>
#include <string>

#include "centres/centres.h"
#include "driver/command_line.h"
#include "records/records.h"

namespace wfmerge {

namespace {

constexpr const char* kSource = "centres";
constexpr Where at(int line) {
  return {kSource, line};
}

// The count record and the comment record that open every block file.
void read_heading(std::int32_t& nsites, Text256& token, int count_line, int comment_line) {
  read_free(input_stream(), {FreeTarget::integer(&nsites)}, at(count_line));
  read_free(input_stream(), {FreeTarget::text(&token)}, at(comment_line));
}

std::uint64_t bytes_for(std::int32_t count, std::uint64_t each) {
  return count > 0 ? static_cast<std::uint64_t>(count) * each : 0;
}

}  // namespace

void merge_centres(std::int32_t nargs, Text256* filenames) {
  RecordStream& con = console();
  RecordStream& in = input_stream();
  // ncentres[i]: centres of argument i's file; ncentres[1]: the running total.
  auto* ncentres =
      static_cast<std::int32_t*>(allocate_array(4 * static_cast<std::uint64_t>(nargs), at(60)));
  const auto centres_of = [&](std::int32_t i) -> std::int32_t& { return ncentres[i - 1]; };
  std::int32_t nsites = 0;
  Text256 token;

  // Pass 1: count the centre records (first token exactly "X").
  for (std::int32_t i = 2; i <= nargs; ++i) {
    Text256& name = filenames[i - 1];
    name = get_argument(i);
    open_input(name, at(63));
    read_heading(nsites, token, 64, 65);
    for (std::int32_t s = 0; s < nsites; ++s) {
      read_free(in, {FreeTarget::text(&token)}, at(67));
      if (blank_padded_equal(token.trimmed(), "X")) ++centres_of(i);
    }
    close_stream(in, at(70));
    write_free(con, {"block # ", i - 1, "file = ", name.trimmed(), " ncentres = ", centres_of(i)},
               at(71));
    const std::int64_t sum = std::int64_t{centres_of(1)} + centres_of(i);
    if (sum > INT32_MAX)
      fatal_input(name.trimmed(), at(71),
                  "the centre counts of blocks 1 to " + std::to_string(i - 1) + " add up to " +
                      std::to_string(sum) + ", more than 2147483647");
    centres_of(1) = static_cast<std::int32_t>(sum);
  }

  const std::int32_t total = centres_of(1);
  write_free(con, {"Final number of centres = ", total}, at(75));
  auto* centre_xyz = static_cast<double*>(allocate_array(bytes_for(total, 24), at(78)));
  const std::int32_t natoms = nsites - centres_of(nargs);
  write_free(con, {"number of atoms = ", natoms}, at(79));
  auto* atom_name = static_cast<char*>(allocate_array(bytes_for(natoms, 2), at(81)));
  auto* atom_xyz = static_cast<double*>(allocate_array(bytes_for(natoms, 24), at(82)));
  // centre_xyz arrives zero-filled: cleared.

  // Pass 2: the centres of every block, the atoms of the first.
  std::int32_t icentre = 0;
  for (std::int32_t i = 2; i <= nargs; ++i) {
    const Text256& name = filenames[i - 1];
    write_free(con, {"Reading ", name.trimmed()}, at(87));
    open_input(name, at(88));
    read_heading(nsites, token, 89, 90);
    for (std::int32_t c = 0; c < centres_of(i); ++c) {
      ++icentre;
      if (icentre > total) {
        write_free(con, {"Something wrong, too many centres", icentre, total}, at(94));
        quiet_stop();
      }
      double* xyz = centre_xyz + 3 * static_cast<std::int64_t>(icentre - 1);
      read_free(in,
                {FreeTarget::text(&token), FreeTarget::real(xyz), FreeTarget::real(xyz + 1),
                 FreeTarget::real(xyz + 2)},
                at(97));
    }
    if (i == 2) {
      for (std::int32_t j = 0; j < natoms; ++j) {
        double* xyz = atom_xyz + 3 * static_cast<std::int64_t>(j);
        read_free(in,
                  {FreeTarget::text(atom_name + 2 * static_cast<std::int64_t>(j), 2),
                   FreeTarget::real(xyz), FreeTarget::real(xyz + 1), FreeTarget::real(xyz + 2)},
                  at(101));
      }
    }
    close_stream(in, at(104));
  }

  write_free(con, {"Writing ", "wann_centres.xyz"}, at(109));
  RecordStream& out = output_stream();
  open_output("wann_centres.xyz", at(110));
  WriteList values;
  write_edited(out, pattern_i6(), values.integer(std::int64_t{total} + natoms), at(111));
  write_free(out, {"Wannier centres, written by tolvik"}, at(112));
  for (std::int32_t s = 0; s < total; ++s) {
    values.clear();
    write_edited(out, pattern_centre(), values.reals(centre_xyz + 3 * std::int64_t{s}, 3), at(114));
  }
  for (std::int32_t j = 0; j < natoms; ++j) {
    values.clear();
    values.text(atom_name + 2 * std::int64_t{j}, 2).reals(atom_xyz + 3 * std::int64_t{j}, 3);
    write_edited(out, pattern_atom(), values, at(117));
  }
  release_array(centre_xyz);
  release_array(ncentres);
  release_array(atom_xyz);
  release_array(atom_name);
  // The output stream stays open; the run's end completes the file.
}

}  // namespace wfmerge
