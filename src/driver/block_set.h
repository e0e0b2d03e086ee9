// Mode all: every kind of file of a block set merged in one run. Each
// block is the prefix of its files ("occ_1/wann" for occ_1/wann_u.mat,
// occ_1/wann_u_dis.mat, occ_1/wann_centres.xyz, occ_1/wann_hr.dat and
// occ_1/wann_wsvec.dat), or the directory that holds them under that
// prefix. The kinds are those whose file block 1 has, and every block must
// have the same; each is merged by its own mode, in that order, with that
// mode's console lines; the kinds are then held to each other, block by
// block (their WF counts, the k-points of the two kinds of matrix, the R
// vectors of the Hamiltonian and its shifts), and the merged files are put
// in place together, once all are written.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "console/progress.h"
#include "console/run_summary.h"
#include "files/record_sink.h"
#include "passes/merge.h"

namespace wfmerge {

// The table's row of mode all: it has no merge of its own.
inline constexpr Mode kSetMode = {"all", nullptr, "wann_*", "*/", "every kind of a block set"};

// A kind of file of a block set: the name the summary gives it, its mode,
// the end of its file names after the prefix ("_u.mat"), and the count of
// its summary that is a block's WF count.
struct SetKind {
  const char* name;
  const Mode* mode;
  const char* suffix;
  const char* functions;
};

// A block set as the command line names it.
struct BlockSet {
  std::vector<std::string> prefixes;     // each block's, DIR/wann for a directory
  std::vector<const SetKind*> kinds;     // those of block 1, in the order they are merged
  std::string output_prefix;             // "wann", or as -o names it
  std::vector<std::string> outputs;      // each kind's merged file
  std::vector<std::string> block_files;  // every kind's block files, kind after kind
  std::vector<std::string> files(const SetKind& kind) const;  // one kind's
};

// The block set that `blocks` name, merged into files named after
// `output` (empty: "wann"; a directory: DIR/wann): its kinds found and held
// to be every block's (a FatalError otherwise, before anything is read),
// and its merged files named. A merged file that would be written in place
// (a FIFO, a device) is refused: the set's files are put in place together.
BlockSet find_block_set(std::span<const std::string> blocks, const std::string& output);

// What a run of mode all is given besides its set: where its lines go, and
// what is asked of each kind's merge.
struct SetRun {
  RecordSink& console;
  Progress& progress;
  const OutputOptions& options;
  // The run's summary: `kinds` gets an entry per kind, where a summary is
  // asked for (RunSummary::file).
  RunSummary& summary;
};

// Merges the block set kind by kind, each with its mode's console lines,
// holds the kinds to each other, block by block (their WF counts, the
// k-points of the two kinds of matrix, the R vectors of the Hamiltonian and
// of its shifts), and puts every merged file in place, once all are
// written. Every failure is a FatalError (or a Refusal) thrown before the
// first of them is put in place, unless its report says which are in place.
void run_block_set(const BlockSet& set, const SetRun& run);

}  // namespace wfmerge
