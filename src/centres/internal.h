// Shared by the parts of the centres merge: the file layout's patterns, the
// variables its statements read into, what pass 1 learnt of the blocks, and
// the passes. Not an interface: centres.h is.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/allocate.h"
#include "base/fatal.h"
#include "centres/centres.h"
#include "centres/statements.h"
#include "console/progress.h"
#include "console/warnings.h"
#include "files/input_file.h"
#include "files/output_file.h"
#include "files/record_sink.h"
#include "passes/merged_file.h"
#include "records/edit_pattern.h"
#include "text/text256.h"

namespace wfmerge::centres {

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

// One block: what pass 1 read of it.
struct Block {
  std::string name;       // the file name, without trailing blanks
  FileIdentity identity;  // the file as pass 1 found it
  std::int32_t ncentres;  // its centre records
  std::int32_t nsites;    // its site records
  std::int32_t late = 0;  // the first centre after an atom (site number), or 0
};

// The merge as pass 1 sized it.
struct Plan {
  std::vector<Block> blocks;
  std::int32_t total = 0;   // centres of all blocks together
  std::int32_t natoms = 0;  // the last block's sites that are not centres
  State after_pass1;        // the variables as pass 1 left them
};

// Whether the value that a free-format read of one text item takes from
// `rec` is exactly "X", where the record's first two characters decide it:
// 1 or 0; -1 when the statement must be read the general way (a record that
// begins with a blank, a separator, a quote or a digit of a repeat count).
// Where it decides, that value is the undelimited one at the record's start.
int first_value_is_x(std::string_view rec);

// The first token of a site record read into `token` as the statement on
// line 67 reads it, with the shortcut of first_value_is_x where it decides;
// whether the token is now exactly "X". The second form reads the statement
// whose first record `rec` has just been taken.
bool read_symbol(InputFile& in, Text256& token);
bool read_symbol(InputFile& in, std::string_view rec, Text256& token);

// Pass 2's work that pass 1 did as it read: the centre records it wrote
// into the merged file, and where pass 2 takes over. Pass 1 writes a
// block's centre records while they come first in it and are the usual
// records (a symbol and three numbers, separated by blanks, on one
// record), since it reads those records anyway and pass 2 would make just
// these records of them; it stops for good at the first record that is not
// so, or at a block whose centres do not all come first, and pass 2 reads
// on from exactly there.
struct EarlyCentres {
  // The merged file, opened with its count record not yet known once the
  // first record is to be written (so that a run that fails before never
  // makes it). Where it cannot be opened, pass 2 opens it and meets the
  // failure again.
  MergedFile* file = nullptr;
  OutputFile* out = nullptr;  // the merged file, once opened
  std::uint64_t bytes = 0;    // the bytes written to it so far
  // Where pass 2 takes over: block `block` (the number of blocks when
  // every centre is written), after `centres` of its centres; with
  // `heading_read`, at `at` in its file and with the variables as `state`,
  // otherwise from its start, with the variables as pass 2 leaves them
  // at the end of the block before (as pass 1 left them for block 0).
  std::size_t block = 0;
  std::int32_t centres = 0;
  bool heading_read = false;
  InputFile::Mark at;
  State state;
  // Where the first block's atom records begin, once that block is done.
  InputFile::Mark first_atoms;
};

// Writes pass 2's centre records from pass 1's reading (see EarlyCentres).
class EarlyWriter {
 public:
  explicit EarlyWriter(EarlyCentres& early);
  // A block's heading has been read; `given`: its count and its comment
  // each took a value, so that pass 2 reads the same into them.
  void begin_block(std::size_t block, bool given, const State& state);
  // Whether the block's records may still be written as they are read.
  bool writing() const { return writing_; }
  // Reads the next site record as pass 1 reads it (line 67), writing it
  // as pass 2's centre record where it can; `most` records of the block
  // are left to read, this one among them.
  bool site(InputFile& in, Text256& token, std::int32_t most);
  // Reads and writes the next site records that come whole in the read
  // buffer, while they are centre records in the writer's layout, up to
  // `most` of them; how many (each a centre). Then site() reads the next.
  // Once a record it met could not be taken so, it takes none for the next
  // kRest calls.
  std::int32_t centres(InputFile& in, Text256& token, std::int32_t most);
  // The block's site records have all been read, `count` of them centres.
  void end_block(const InputFile& in, std::int32_t count);

 private:
  void stop(const InputFile::Mark& at);
  // Opens the merged file, with its heading; false where it cannot be.
  bool open_file();
  // Whether the merged file's space is reserved ahead of what the next
  // call may write (a record, or a batch of no more records than that
  // space holds), as far as the rest of the block `in` can give records:
  // at most `most`.
  bool room_reserved(const InputFile& in, std::int32_t most);
  static constexpr std::uint64_t kAhead = std::uint64_t{1} << 18;
  std::uint64_t ahead_ = 0;  // the bytes that the last room_reserved() reserved ahead

  // Records are taken many at a time only where 64 bytes are left to read
  // and to write: fewer hold no more than a record.
  static constexpr std::size_t kBatchLeast = 64;
  // After a record that could not be taken so, the records before the
  // next try.
  static constexpr int kRest = 32;
  int resting_ = 0;
  EarlyCentres& early_;
  const EditPattern& centre_;  // the centre records' pattern
  std::size_t length_;         // and their length
  bool going_ = true;          // no block has yet stopped the writing
  bool writing_ = false;       // within the centres that come first in a block
  std::size_t block_ = 0;
  std::int32_t written_ = 0;  // centres of this block written
  InputFile::Mark prefix_end_;
  State state_;  // the variables as pass 2 would hold them here
};

// Pass 1: counts every block's centre records, with a console line each;
// with `early`, writes the centre records that it can for pass 2.
Plan first_pass(std::span<const std::string> names, RecordSink& console, EarlyCentres* early);

// Warnings that pass 1 can give: no blocks, names out of number order,
// centres after atoms, and blocks whose atom count differs from the last's.
void warn_after_first_pass(const Plan& plan, Warnings& warn, const std::string& output);

// The count record and the comment record that open every block file;
// whether each took a value (rather than a null value or a slash).
bool read_heading(InputFile& in, State& state, Line count_line, Line comment_line);

// One site record read as a text item and three reals; the second form
// reads the statement whose first record `rec` has just been taken.
void read_site(InputFile& in, char* name, int name_length, Xyz& xyz, Line line);
void read_site(InputFile& in, std::string_view rec, char* name, int name_length, Xyz& xyz,
               Line line);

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

// What pass 2 in the program's order reads the blocks into: the centres of
// every block, and the atoms of the first.
struct Dense {
  HeapArray<Xyz> centre_xyz;
  HeapArray<AtomName> atom_name;
  HeapArray<Xyz> atom_xyz;
};
// Pass 2 as the program's statements give it: every block's centres and the
// first block's atoms into the arrays, with the console lines of its
// reading, from the allocation of the centre array on; then
// "wann_centres.xyz" from them.
Dense read_dense(const Plan& plan, RecordSink& console, Progress& progress);
void write_dense(const Plan& plan, const Dense& dense, RecordSink& out);

// Pass 2 streamed into `out`: each block's centres written as they are
// read, only the first block's atoms held. A failure of a block throws (see
// passes/streamed_pass.h); a failure of the output is held by `out`, which
// goes on reading the blocks without writing, and its commit reports it.
// With `early`, pass 2 takes over the merged file where pass 1 left it.
void stream(const Plan& plan, OutputFile& out, Progress& progress, EarlyCentres* early);

}  // namespace wfmerge::centres
