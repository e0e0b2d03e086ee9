#include "driver/driver.h"

#include <unistd.h>

#include <cerrno>
#include <new>
#include <vector>

#include "base/fatal.h"
#include "centres/centres.h"
#include "console/progress.h"
#include "driver/block_set.h"
#include "driver/options.h"
#include "driver/statements.h"
#include "driver/summary.h"
#include "files/input_file.h"
#include "files/record_sink.h"
#include "files/run_files.h"
#include "files/target.h"
#include "files/temporaries.h"
#include "hamiltonian/hamiltonian.h"
#include "records/edit_pattern.h"
#include "records/free_format.h"
#include "text/text256.h"
#include "umatrix/umatrix.h"
#include "wfmerge_completions.h"
#include "wfmerge_version.h"
#include "wsvec/wsvec.h"

namespace wfmerge {

namespace {

using driver::at;
using driver::Line;

// The table of modes: each a row that its merge's public header gives, in
// the order --help and the unknown-mode lines list them.
constexpr Mode kModes[] = {umatrix::kMode,     centres::kMode, umatrix::kDisMode,
                           hamiltonian::kMode, wsvec::kMode,   kSetMode};

// The block file names: every argument after the mode word.
std::vector<std::string> block_names(std::span<const std::string> args) {
  try {
    return {args.begin() + 1, args.end()};
  } catch (const std::bad_alloc&) {
    // The argument table takes 256 characters per argument.
    throw FatalError::allocation(at(Line::kCountLine),
                                 args.size() * std::uint64_t{Text256::kLength}, ENOMEM);
  }
}

// The completion script of `shell`, as the installed file holds it.
std::string_view completion_script(const std::string& shell) {
  if (shell == "bash") return kCompletion_bash;
  if (shell == "zsh") return kCompletion_zsh;
  if (shell == "fish") return kCompletion_fish;
  throw FatalError::usage("wfmerge: no completion for the shell " + quoted(shell) +
                          "; there are bash, zsh and fish\n");
}

void emit_lines(RecordSink& console, std::string_view text) {
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    console.emit_record(text.substr(0, nl), at(Line::kHelp));
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
  }
}

// An output name that is a directory is refused before anything is read;
// the suggestion names the mode's own file.
void check_output_name(const std::string& name, const char* standard) {
  if (!is_directory(name)) return;
  throw FatalError::usage("wfmerge: the output " + quoted(name) +
                          " is a directory; name the file to write, as in " +
                          quoted(name + "/" + standard) + "\n");
}

// The files the run writes, checked against each other and against the
// blocks before anything is read: the merged files may not be one another,
// nor, where `set` (a block set's, one a kind), a block (a single mode's
// merged file that is a block is warned of instead); the summary may be
// neither a merged file nor a block, nor a file that holds no summary, and
// must be writable; then nothing is written there.
void check_files(RunSummary& summary, std::span<const std::string> merged,
                 std::span<const std::string> blocks, bool set) {
  std::vector<NamedOutput> outputs;
  for (const std::string& name : merged)
    outputs.push_back(set ? NamedOutput{"the set's merged file", name, true,
                                        " (-o names the prefix of the merged files)"}
                          : NamedOutput{"the merged file", name, false, ""});
  const bool summarised = !summary.file.empty() && summary.file != "-";
  // "--summary block1.mat block2.mat" reads as a flag followed by two
  // blocks, and would put the document over the first.
  if (summarised)
    outputs.push_back(
        {"the summary", summary.file, true, " (--summary=FILE takes the next word as FILE)"});
  if (outputs.size() < 2 && !set) return;
  try {
    check_run_files(outputs, blocks);
  } catch (const FatalError&) {
    summary.file.clear();
    throw;
  }
  if (!summarised) return;
  const std::string file = summary.file;
  // Nor is any other file that holds something else than a summary: the
  // name after --summary was most likely meant as a block.
  if (const std::string lead = leading_bytes(file, 64);
      written_in_place(file).empty() && !looks_like_summary(lead)) {
    summary.file.clear();
    throw FatalError::usage(
        "wfmerge: the summary " + quoted(file) +
        " would replace a file that holds no summary (it does not begin with \"{\"); a block "
        "named after --summary is taken as its FILE. Give the summary a name of its own, or "
        "remove the file first\n");
  }
  if (const std::string why = prepare_summary(file); !why.empty()) {
    summary.file.clear();
    throw FatalError::usage("wfmerge: the summary " + quoted(file) + " cannot be written: " + why +
                            "\n");
  }
}

// A report that a block file named like an option cannot be opened: the
// option was most likely meant as one, but came after "--" or, where
// POSIXLY_CORRECT is set, after the mode word.
void hint_misplaced_option(FatalError& e, std::span<const std::string> blocks,
                           bool posixly_correct) {
  for (const std::string& name : blocks) {
    if (!is_option_word(name)) continue;
    if (e.report().find("file " + quoted(name) + ": cannot open") == std::string::npos) continue;
    e.add_note(posixly_correct ? "with POSIXLY_CORRECT set, options go before the mode word"
                               : "options go before \"--\"");
    return;
  }
}

// Whether the file `name` bears the pattern `pattern` ("*.mat": its end).
bool bears(const std::string& name, std::string_view pattern) {
  const std::string_view end = pattern.substr(pattern.find('*') + 1);
  return name.size() > end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0;
}

// A report about a block whose name bears another mode's pattern, and not
// its own mode's or less closely (an XYZ file given to mode U, a shift file
// to mode hr): the report names the mode it is most likely for.
void hint_other_mode(FatalError& e, std::span<const std::string> blocks, const Mode& mode) {
  // The end of a name that a pattern asks for: "*_wsvec.dat" says more of
  // a name than "*.dat" does. A pattern that asks less than the mode's own
  // (".dat" for "_wsvec.dat") is no hint: a block named otherwise may still
  // be the mode's.
  const auto end = [](std::string_view pattern) { return pattern.substr(pattern.find('*') + 1); };
  const std::string_view mine = end(mode.blocks);
  for (const std::string& name : blocks) {
    if (e.report().find("file " + quoted(name)) == std::string::npos) continue;
    const std::size_t own = bears(name, mode.blocks) ? mine.size() : 0;
    for (const Mode& other : kModes) {
      const std::string_view theirs = end(other.blocks);
      if (&other == &mode || !bears(name, other.blocks) || theirs.size() <= own ||
          mine.ends_with(theirs))
        continue;
      e.add_note(quoted(name) + " is named as a block of mode " + other.word + " (" + other.blocks +
                 "): for it, use wfmerge " + other.word);
      return;
    }
  }
}

// Standard output holds the summary alone where it goes there: the merged
// file may not go there too.
void check_summary_on_stdout(const std::string& summary, const std::string& output) {
  if (summary != "-" || !leads_to_descriptor(output, STDOUT_FILENO)) return;
  throw FatalError::usage("wfmerge: the merged file " + quoted(output) +
                          " leads to standard output, which --summary - takes; name a file\n");
}

// The mode that the mode word selects, or null.
const Mode* find_mode(const Text256& what) {
  for (const Mode& m : kModes)
    if (blank_padded_equal(what.trimmed(), m.word)) return &m;
  return nullptr;
}

// What the run reads and writes, noted and checked before anything is
// read: a single mode's blocks and merged file, or a block set's.
void check_run(const CommandLine& line, const Mode* mode, std::span<const std::string> blocks,
               const BlockSet& set, RunSummary& summary) {
  std::vector<std::string> merged;
  if (mode != nullptr && mode->make == nullptr) {
    summary.output = set.output_prefix;
    summary.expect("", set.prefixes);
    merged = set.outputs;
    note_inputs(set.block_files);
    check_files(summary, merged, set.block_files, true);
  } else {
    summary.expect(mode != nullptr ? mode->counts : "", {blocks.begin(), blocks.end()});
    summary.output = mode != nullptr ? line.output.file(mode->output) : line.output.output;
    check_output_name(line.output.output, (mode != nullptr ? mode : kModes)->output);
    merged.push_back(summary.output);
    note_inputs(blocks);
    check_files(summary, merged, blocks, false);
  }
  for (const std::string& name : merged) check_summary_on_stdout(line.summary, name);
}

}  // namespace

const EditPattern& banner_pattern() {
  static const EditPattern p = EditPattern::constant("(/, \" GAME OVER\", /)");
  return p;
}

std::span<const Mode> modes() {
  return kModes;
}

void run_driver(std::span<const std::string> all_args, RecordSink& console, Progress& progress,
                const Settings& settings, RunSummary* summary_given) {
  RunSummary unused;
  RunSummary& summary = summary_given != nullptr ? *summary_given : unused;
  if (all_args.empty()) throw FatalError::usage(usage_text(kModes));
  CommandLine line = parse_options(all_args, settings.posixly_correct);
  if (summary_given != nullptr) summary.file = line.summary;
  if (line.help || line.version || line.list_modes || !line.completion.empty()) {
    // No merge, no summary: none of an earlier run stays either.
    drop_summary(summary.file);
    summary.file.clear();
    if (line.help) return emit_lines(console, usage_text(kModes));
    if (line.version) return console.emit_record("wfmerge " WFMERGE_VERSION, at(Line::kVersion));
    if (!line.completion.empty()) return emit_lines(console, completion_script(line.completion));
    // A line per mode, its fields between tabs: the word, the block files'
    // pattern, the merged file, what it joins.
    for (const Mode& m : kModes)
      console.emit_record(std::string(m.word) + "\t" + m.blocks + "\t" + m.output + "\t" + m.joins,
                          at(Line::kHelp));
    return;
  }
  if (!line.refusal.empty())
    throw FatalError::usage("wfmerge: " + line.refusal +
                            "; \"wfmerge --help\" lists the options\n");
  const std::span<const std::string> args = line.operands;
  if (args.empty()) throw FatalError::usage(usage_text(kModes));
  const Text256 what(args[0]);
  summary.mode = what.trimmed();
  if (!summary.file.empty()) line.output.summary = &summary;
  line.output.sequential = settings.sequential;
  const Mode* mode = find_mode(what);
  const bool set = mode != nullptr && mode->make == nullptr;  // mode all
  const std::vector<std::string> blocks = block_names(args);
  BlockSet block_set;
  if (set) block_set = find_block_set(blocks, line.output.output);
  check_run(line, mode, blocks, block_set, summary);
  // A summary on standard output is all that goes there.
  if (line.quiet || line.summary == "-") {
    console.silence();
    line.output.quiet = true;
  }
  if (line.quiet || line.no_progress) progress.silence();
  const OutputOptions& options = line.output;
  const std::int32_t nblocks = static_cast<std::int32_t>(args.size() - 1);
  widen_descriptor_limit(blocks.size());
  if (set) {
    // Each kind writes its own lines, as its mode does; one banner ends them.
    run_block_set(block_set, {console, progress, options, summary});
    write_edited(console, banner_pattern(), WriteList(), at(Line::kBanner));
    return;
  }

  write_free(console, {"Merging ", nblocks, " blocks"}, at(Line::kCountLine));
  write_free(console, {"what = ", what.trimmed()}, at(Line::kModeLine));

  if (mode == nullptr) {
    std::string available = "Available options: ";
    for (const Mode& m : kModes) {
      if (&m != kModes) available += ", ";
      available += m.word;
    }
    write_free(console, {"what = ", what.trimmed(), " not implemented"}, at(Line::kUnknownMode));
    write_free(console, {available}, at(Line::kAvailableModes));
    throw FatalError::usage("wfmerge: unknown mode " + quoted(what.trimmed()) +
                            "; \"wfmerge --help\" lists the modes\n");
  }

  const auto merge_blocks = [&] {
    const std::unique_ptr<Merge> merge = mode->make();
    run_merge(*merge, {mode->output, blocks, console, progress, STDERR_FILENO, options});
  };
  // A failure about a block may get a hint: a block named like an option,
  // or like another mode's blocks.
  try {
    merge_blocks();
  } catch (FileChanged&) {
    throw;
  } catch (FatalError& e) {
    hint_misplaced_option(e, blocks, settings.posixly_correct);
    hint_other_mode(e, blocks, *mode);
    throw;
  }
  write_edited(console, banner_pattern(), WriteList(), at(Line::kBanner));
}

}  // namespace wfmerge
