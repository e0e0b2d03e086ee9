// Shared by the parts of the centres merge: the file layout's patterns, the
// statements' places, and what pass 1 learnt of the blocks. Not an
// interface: centres.h is.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "records/records.h"

namespace wfmerge::centres {

constexpr Where at(int line) {
  return {"centres", line};
}

const EditPattern& count_pattern();   // (i6)
const EditPattern& centre_pattern();  // ("X",6x,3(f14.8,3x))
const EditPattern& atom_pattern();    // (a2,5x,3(f14.8,3x))

using Xyz = std::array<double, 3>;
using AtomName = std::array<char, 2>;

// The single variables that the merge's free-format statements read into,
// beside its arrays. A null value or a slash leaves a variable as it was, so
// each carries its content from record to record, from block to block and
// from pass 1 into pass 2: one State lives for the whole merge, and every
// path reads through it in the program's order.
struct State {
  std::int32_t nsites = 0;
  Text256 token;  // the first token of a comment or site record
};

// The merge as pass 1 sized it.
struct Plan {
  std::vector<std::string> files;      // block file names, without trailing blanks
  std::vector<FileIdentity> identity;  // each file as pass 1 found it
  std::vector<std::int32_t> ncentres;  // centre records counted per block
  std::vector<std::int32_t> nsites;    // site records read per block
  std::vector<std::int32_t> late;  // per block: the first centre after an atom (site number), or 0
  std::int32_t total = 0;          // centres of all blocks together
  std::int32_t natoms = 0;         // the last block's sites that are not centres
  State after_pass1;               // the variables as pass 1 left them
};

// Whether the value that a free-format read of one text item takes from
// `rec` is exactly "X", where the record's first two characters decide it:
// 1 or 0; -1 when the statement must be read the general way (a record that
// begins with a blank, a separator, a quote or a digit of a repeat count).
// Where it decides, that value is the undelimited one at the record's start.
int first_value_is_x(std::string_view rec);

// The first token of a site record read into `token` as the statement on
// line 67 reads it, with the shortcut of first_value_is_x where it decides;
// whether the token is now exactly "X".
bool read_symbol(InputFile& in, Text256& token);

// Pass 1: counts every block's centre records, with a console line each.
Plan first_pass(std::span<const std::string> names, RecordSink& console);

// Warnings that pass 1 can give: no blocks, names out of number order,
// centres after atoms, and blocks whose atom count differs from the last's.
void warn_after_first_pass(const Plan& plan, Warnings& warn);

// The count record and the comment record that open every block file.
void read_heading(InputFile& in, State& state, int count_line, int comment_line);

// One site record read as a text item and three reals.
void read_site(InputFile& in, char* name, int name_length, Xyz& xyz, int line);

// The bytes of "wann_centres.xyz".
std::uint64_t output_size(const Plan& plan);
// The bytes that the sequential pass holds: the centres and the atoms.
std::uint64_t sequential_memory(const Plan& plan);

// The count record and the comment record of "wann_centres.xyz".
void write_heading(RecordSink& out, const Plan& plan);
// The atom arrays as the merge starts them: blank names, zero coordinates,
// which an atom record that leaves an item unset keeps.
void clear_atoms(AtomName* names, Xyz* xyz, std::int32_t natoms);

// The atom records that end "wann_centres.xyz", from the first block.
void write_atoms(RecordSink& out, const AtomName* names, const Xyz* xyz, std::int32_t natoms);

// Pass 2 as the program's statements give it: every block's centres and the
// first block's atoms into arrays, then "wann_centres.xyz" from them;
// console lines as it goes, from the allocation of the centre array on.
void sequential_pass(const Plan& plan, RecordSink& console, Progress& progress,
                     const OutputOptions& options = {});

// Pass 2 streamed: each block's centres written as they are read, only the
// first block's atoms held. Returns the output file written but not yet
// flushed or in place. A failure of a block throws, and the file is then
// removed; a block file that changed since pass 1 throws BlockChanged. A
// failure of the output is held by the file, which goes on reading the
// blocks without writing, and its commit reports it.
std::unique_ptr<OutputFile> streamed_pass(const Plan& plan, Progress& progress,
                                          const OutputOptions& options = {});

}  // namespace wfmerge::centres
