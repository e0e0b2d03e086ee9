#include "driver/block_set.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/fatal.h"
#include "centres/centres.h"
#include "console/warnings.h"
#include "driver/statements.h"
#include "files/signals.h"
#include "files/target.h"
#include "hamiltonian/hamiltonian.h"
#include "passes/merged_file.h"
#include "records/free_format.h"
#include "umatrix/umatrix.h"
#include "wsvec/wsvec.h"

namespace wfmerge {

namespace {

using driver::at;
using driver::Line;
using driver::SetLine;

using Kind = SetKind;

// The kinds of file of a block set, in the order they are merged.
constexpr Kind kKinds[] = {
    {"u", &umatrix::kMode, "_u.mat", "bands"},
    {"u_dis", &umatrix::kDisMode, "_u_dis.mat", "wfs"},
    {"centres", &centres::kMode, "_centres.xyz", "centres"},
    {"hr", &hamiltonian::kMode, "_hr.dat", "wfs"},
    {"wsvec", &wsvec::kMode, "_wsvec.dat", "wfs"},
};
constexpr const char* kDefaultPrefix = "wann";

// A block's prefix: the name as given, or DIR/wann for a directory.
std::string prefix_of(std::string name) {
  if (!is_directory(name)) return name;
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  return name + "/" + kDefaultPrefix;
}

[[noreturn]] void refuse(SetLine line, const std::string& file, const std::string& cause) {
  throw FatalError(at(line), "file " + quoted(file), 0, cause);
}

// One kind's merge, from its first pass to its file written in full.
struct Merged {
  const Kind* kind = nullptr;
  std::unique_ptr<Merge> merge;
  std::unique_ptr<MergedFile> file;
  BlockFacts facts;
  RunSummary counts;  // its blocks' counts, as summarise() gives them
  std::vector<std::string> names;
};

std::int64_t count_of(const RunSummary& counts, std::size_t b, const char* key) {
  for (const auto& [name, value] : counts.blocks[b].counts)
    if (name == key) return value;
  return 0;
}

// The kinds' WF counts agree, block by block, with the first kind's.
void check_functions(const Merged& first, const Merged& now) {
  for (std::size_t b = 0; b < now.names.size(); ++b) {
    const std::int64_t theirs = count_of(first.counts, b, first.kind->functions);
    const std::int64_t mine = count_of(now.counts, b, now.kind->functions);
    if (mine == theirs) continue;
    refuse(SetLine::kFunctions, now.names[b],
           "block " + std::to_string(b + 1) + " has " + counted(mine, "WF") + " here and " +
               std::to_string(theirs) + " in " + quoted(first.names[b]) +
               ": the files of one block must describe the same Wannier functions");
  }
}

std::string point_text(const double* p) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "(%.10g, %.10g, %.10g)", p[0], p[1], p[2]);
  return buf;
}

// The disentanglement matrices' k-points are the unitary matrices', block
// by block: as many, at the same coordinates.
void check_kpoints(const Merged& u, const Merged& dis) {
  for (std::size_t b = 0; b < dis.names.size(); ++b) {
    const std::int64_t theirs = count_of(u.counts, b, "kpoints");
    const std::int64_t mine = count_of(dis.counts, b, "kpoints");
    if (mine != theirs)
      refuse(SetLine::kKpoints, dis.names[b],
             "block " + std::to_string(b + 1) + " has " + counted(mine, "k-point") + " here and " +
                 std::to_string(theirs) + " in " + quoted(u.names[b]) +
                 ": the matrices of one block must be at the same k-points");
    const std::vector<double>& a = u.facts.kpoints[b];
    const std::vector<double>& c = dis.facts.kpoints[b];
    for (std::size_t k = 0; 3 * k + 2 < a.size() && 3 * k + 2 < c.size(); ++k) {
      if (a[3 * k] == c[3 * k] && a[3 * k + 1] == c[3 * k + 1] && a[3 * k + 2] == c[3 * k + 2])
        continue;
      refuse(SetLine::kCoordinates, dis.names[b],
             "block " + std::to_string(b + 1) + "'s k-point " + std::to_string(k + 1) + " is " +
                 point_text(&c[3 * k]) + " here and " + point_text(&a[3 * k]) + " in " +
                 quoted(u.names[b]) + ": the matrices of one block must be at the same k-points");
    }
  }
}

// The shifts' R vectors are the Hamiltonian's: each lists those of its
// first block with WFs (the same block in both, as their WF counts agree),
// which the two files of that block are named by.
void check_rvectors(const Merged& hr, const Merged& ws) {
  const std::vector<std::int32_t>& a = hr.facts.rvectors;
  const std::vector<std::int32_t>& c = ws.facts.rvectors;
  std::size_t b = 0;
  while (b + 1 < ws.names.size() && count_of(ws.counts, b, "wfs") == 0) ++b;
  for (std::size_t g = 0; 3 * g + 2 < a.size() && 3 * g + 2 < c.size(); ++g) {
    if (same_vector(&a[3 * g], &c[3 * g])) continue;
    refuse(SetLine::kRvectors, ws.names[b],
           "R vector " + std::to_string(g + 1) + " is " + vector_text(&c[3 * g]) + " here and " +
               vector_text(&a[3 * g]) + " in " + quoted(hr.names[b]) +
               ": the shifts must be those of the Hamiltonian's R vectors, in its order");
  }
  if (a.size() != c.size())
    refuse(SetLine::kRvectors, ws.names[b],
           "it lists " + counted(static_cast<std::int64_t>(c.size() / 3), "R vector") + ", and " +
               quoted(hr.names[b]) + " lists " + std::to_string(a.size() / 3) +
               ": the shifts must be those of the Hamiltonian's R vectors, in its order");
}

// A kind held to the kinds merged before it.
void check_against(const std::vector<Merged>& done, const Merged& now) {
  if (done.empty()) return;
  check_functions(done.front(), now);
  const auto is = [](const Merged& m, std::string_view name) { return m.kind->name == name; };
  for (const Merged& before : done) {
    if (is(now, "u_dis") && is(before, "u")) check_kpoints(before, now);
    if (is(now, "wsvec") && is(before, "hr")) check_rvectors(before, now);
  }
}

}  // namespace

std::vector<std::string> BlockSet::files(const SetKind& kind) const {
  std::vector<std::string> names;
  names.reserve(prefixes.size());
  for (const std::string& p : prefixes) names.push_back(p + kind.suffix);
  return names;
}

BlockSet find_block_set(std::span<const std::string> blocks, const std::string& output) {
  if (blocks.empty())
    throw FatalError::usage(
        "wfmerge: mode all needs at least one block: the prefix of its files (DIR/wann) or "
        "their directory\n");
  BlockSet set;
  set.prefixes.reserve(blocks.size());
  for (const std::string& name : blocks) set.prefixes.push_back(prefix_of(name));
  const std::vector<std::string>& prefixes = set.prefixes;

  // The kinds: those whose file block 1 has; every other block has the same.
  for (const Kind& k : kKinds)
    if (leads_somewhere(prefixes[0] + k.suffix)) set.kinds.push_back(&k);
  if (set.kinds.empty()) {
    std::string files;
    for (const Kind& k : kKinds) files += (files.empty() ? "" : ", ") + prefixes[0] + k.suffix;
    refuse(SetLine::kKinds, prefixes[0] + "_*",
           block_label(1, prefixes[0]) + " has none of the files " + files +
               ": name each block by the prefix of its files (DIR/wann) or by their directory");
  }
  for (std::size_t b = 1; b < prefixes.size(); ++b) {
    for (const Kind& k : kKinds) {
      const std::string mine = prefixes[b] + k.suffix, first = prefixes[0] + k.suffix;
      const bool has = leads_somewhere(mine);
      const bool wanted = std::find(set.kinds.begin(), set.kinds.end(), &k) != set.kinds.end();
      if (has && !wanted)
        refuse(SetLine::kSameKinds, mine,
               block_label(b + 1, prefixes[b]) + " has a " + k.name + " file, which " +
                   block_label(1, prefixes[0]) + " lacks (" + quoted(first) +
                   "): every block of a set must have the same kinds of file");
      if (!has && wanted)
        refuse(SetLine::kSameKinds, mine,
               "no such file: " + block_label(b + 1, prefixes[b]) + " lacks the " + k.name +
                   " file that " + block_label(1, prefixes[0]) + " has (" + quoted(first) +
                   "): every block of a set must have the same kinds of file");
    }
  }

  // The merged files: PREFIX_u.mat and so on, PREFIX "wann" unless -o
  // names it (a directory: DIR/wann).
  set.output_prefix = output.empty() ? kDefaultPrefix : output;
  if (is_directory(set.output_prefix)) set.output_prefix = prefix_of(set.output_prefix);
  for (const Kind* k : set.kinds) {
    const std::string name = set.output_prefix + k->suffix;
    if (const std::string in_place = written_in_place(name); !in_place.empty())
      refuse(SetLine::kOutputs, name,
             "the merged " + std::string(k->name) + " file is " + in_place +
                 ": mode all puts its merged files in place together, and a file written where "
                 "it stands cannot wait for the others");
    set.outputs.push_back(name);
    for (const std::string& p : prefixes) set.block_files.push_back(p + k->suffix);
  }
  return set;
}

void run_block_set(const BlockSet& set, const SetRun& run) {
  // Each kind merged by its mode, with that mode's lines, up to its file
  // written in full; then held to the kinds before it.
  std::vector<Merged> done;
  const bool summarised = !run.summary.file.empty();
  if (summarised) run.summary.kinds.reserve(set.kinds.size());
  const auto nblocks = static_cast<std::int32_t>(set.prefixes.size());
  for (std::size_t k = 0; k < set.kinds.size(); ++k) {
    const Kind* kind = set.kinds[k];
    Merged m;
    m.kind = kind;
    m.names = set.files(*kind);
    m.merge = kind->mode->make();
    m.merge->keep_facts(&m.facts);
    OutputOptions options = run.options;
    options.output = set.outputs[k];
    options.summary = nullptr;
    if (summarised) {
      RunSummary& mine = run.summary.kinds.emplace_back();
      mine.kind_name = kind->name;
      mine.mode = kind->mode->word;
      mine.output = options.output;
      mine.expect(kind->mode->counts, m.names);
      options.summary = &mine;
    }
    write_free(run.console, {"Merging ", nblocks, " blocks"}, at(Line::kCountLine));
    write_free(run.console, {"what = ", kind->mode->word}, at(Line::kModeLine));
    m.file = write_merge(
        *m.merge, {kind->mode->output, m.names, run.console, run.progress, STDERR_FILENO, options});
    m.merge->summarise(m.counts);
    check_against(done, m);
    done.push_back(std::move(m));
  }

  // Every file settled (written out, named, closed) before the first is
  // renamed into place; the renames then follow back to back, with the
  // signals held, so that only SIGKILL or a power loss can come between.
  // A fault held by a kind's file is the first to meet (its pass wrote as
  // it went, before the others were written out): reported first.
  for (Merged& m : done)
    if (m.file->faulted()) m.file->settle(m.merge->places().commit);
  for (Merged& m : done) m.file->settle(m.merge->places().commit);
  HeldSignals held;
  for (std::size_t k = 0; k < done.size(); ++k) {
    done[k].file->place(done[k].merge->places().commit);
    if (summarised) run.summary.kinds[k].placed = true;
  }
}

}  // namespace wfmerge
