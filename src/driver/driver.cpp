#include "driver/driver.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <vector>

#include "base/fatal.h"
#include "centres/centres.h"
#include "console/progress.h"
#include "driver/options.h"
#include "driver/summary.h"
#include "files/input_file.h"
#include "files/output_file.h"
#include "files/record_sink.h"
#include "files/target.h"
#include "files/temporaries.h"
#include "hamiltonian/hamiltonian.h"
#include "records/edit_pattern.h"
#include "records/free_format.h"
#include "text/text256.h"
#include "umatrix/umatrix.h"

namespace wfmerge {

namespace {

constexpr const char* kSource = "driver";
constexpr Where at(int line) {
  return {kSource, line};
}

// The table of modes: a merge is its mode word, its merged file's name and
// its part in the skeleton that every merge runs (passes/merge.h).
struct Mode {
  std::string_view word;
  std::unique_ptr<Merge> (*make)();
  const char* output;  // the merged file's own name
};

// The mode words, matched blank-padded: case and leading blanks count.
constexpr Mode kModes[] = {
    {"U", make_u_merge, umatrix::kOutputName},
    {"centres", make_centres_merge, centres::kOutputName},
    {"U_dis", make_u_dis_merge, umatrix::kDisOutputName},
    {"hr", make_hr_merge, hamiltonian::kOutputName},
};

const EditPattern& banner_pattern() {
  static const EditPattern p = EditPattern::constant("(/, \" GAME OVER\", /)");
  return p;
}

// The block file names: every argument after the mode word.
std::vector<std::string> block_names(std::span<const std::string> args) {
  try {
    return {args.begin() + 1, args.end()};
  } catch (const std::bad_alloc&) {
    // The argument table takes 256 characters per argument.
    throw FatalError::allocation(at(21), args.size() * std::uint64_t{Text256::kLength}, ENOMEM);
  }
}

// The statements that answer --help and --version come before the count
// line's.
constexpr Where kHelpLine = at(15);
constexpr Where kVersionLine = at(16);

void emit_lines(RecordSink& console, std::string_view text) {
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    console.emit_record(text.substr(0, nl), kHelpLine);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
  }
}

// An output name that is a directory is refused before anything is read;
// the suggestion names the mode's own file.
void check_output_name(const std::string& name, const char* standard) {
  struct stat st;
  if (name.empty() || ::stat(name.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  throw FatalError::usage("wfmerge: the output " + quoted(name) +
                          " is a directory; name the file to write, as in " +
                          quoted(name + "/" + standard) + "\n");
}

// The summary's place, checked before anything is read: a place where it
// cannot be written, or the merged file's own name, is refused, and then
// nothing is written there.
void check_summary(RunSummary& summary, const std::string& output,
                   std::span<const std::string> blocks) {
  if (summary.file.empty() || summary.file == "-") return;
  const std::string file = summary.file;
  if (!output.empty() && same_output(file, output)) {
    summary.file.clear();
    throw FatalError::usage("wfmerge: the summary " + quoted(file) +
                            " and the merged file are the same file; give the summary a name "
                            "of its own\n");
  }
  // A block is read, never written: "--summary block1.mat block2.mat" reads
  // as a flag followed by two blocks, and would put the document over the
  // first.
  if (const std::size_t b = input_named_as(file, blocks); b != 0) {
    summary.file.clear();
    throw FatalError::usage("wfmerge: the summary " + quoted(file) + " is the file of block " +
                            std::to_string(b) + ", " + quoted(blocks[b - 1]) +
                            ", which this run reads and never writes; give the summary a name "
                            "of its own (--summary=FILE takes the next word as FILE)\n");
  }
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
void hint_misplaced_option(FatalError& e, std::span<const std::string> blocks) {
  for (const std::string& name : blocks) {
    if (!is_option_word(name)) continue;
    if (e.report().find("file " + quoted(name) + ": cannot open") == std::string::npos) continue;
    e.add_note(std::getenv("POSIXLY_CORRECT") != nullptr
                   ? "with POSIXLY_CORRECT set, options go before the mode word"
                   : "options go before \"--\"");
    return;
  }
}

// Standard output holds the summary alone where it goes there: the merged
// file may not go there too.
void check_summary_on_stdout(const std::string& summary, const std::string& output) {
  struct stat st, out;
  if (summary != "-" || ::stat(output.c_str(), &st) != 0 || ::fstat(STDOUT_FILENO, &out) != 0 ||
      st.st_dev != out.st_dev || st.st_ino != out.st_ino)
    return;
  throw FatalError::usage("wfmerge: the merged file " + quoted(output) +
                          " leads to standard output, which --summary - takes; name a file\n");
}

// The mode that the mode word selects, or null.
const Mode* find_mode(const Text256& what) {
  for (const Mode& m : kModes)
    if (blank_padded_equal(what.trimmed(), m.word)) return &m;
  return nullptr;
}

}  // namespace

void run_driver(std::span<const std::string> all_args, RecordSink& console, Progress& progress,
                RunSummary* summary_given) {
  RunSummary unused;
  RunSummary& summary = summary_given != nullptr ? *summary_given : unused;
  if (all_args.empty()) throw FatalError::usage(usage_text());
  CommandLine line = parse_options(all_args);
  if (summary_given != nullptr) summary.file = line.summary;
  if (line.help || line.version) {
    // No merge, no summary: none of an earlier run stays either.
    drop_summary(summary.file);
    summary.file.clear();
    if (line.help) return emit_lines(console, usage_text());
    return console.emit_record("wfmerge " WFMERGE_VERSION, kVersionLine);
  }
  if (!line.refusal.empty())
    throw FatalError::usage("wfmerge: " + line.refusal +
                            "; \"wfmerge --help\" lists the options\n");
  const std::span<const std::string> args = line.operands;
  if (args.empty()) throw FatalError::usage(usage_text());
  const Text256 what(args[0]);
  summary.mode = what.trimmed();
  if (!summary.file.empty()) line.output.summary = &summary;
  const Mode* mode = find_mode(what);
  summary.output = mode != nullptr ? line.output.file(mode->output) : line.output.output;
  check_output_name(line.output.output, (mode != nullptr ? mode : kModes)->output);
  const std::vector<std::string> blocks = block_names(args);
  note_inputs(blocks);
  check_summary(summary, summary.output, blocks);
  check_summary_on_stdout(line.summary, summary.output);
  // A summary on standard output is all that goes there.
  if (line.quiet || line.summary == "-") {
    console.silence();
    line.output.quiet = true;
  }
  const OutputOptions& options = line.output;
  const std::int32_t nblocks = static_cast<std::int32_t>(args.size() - 1);
  widen_descriptor_limit(blocks.size());

  write_free(console, {"Merging ", nblocks, " blocks"}, at(21));
  write_free(console, {"what = ", what.trimmed()}, at(26));

  if (mode == nullptr) {
    std::string available = "Available options: ";
    for (const Mode& m : kModes) {
      if (&m != kModes) available += ", ";
      available += m.word;
    }
    write_free(console, {"what = ", what.trimmed(), " not implemented"}, at(34));
    write_free(console, {available}, at(35));
    throw FatalError::usage("wfmerge: unknown mode " + quoted(what.trimmed()) +
                            "; \"wfmerge --help\" lists the modes\n");
  }

  const auto merge_blocks = [&] {
    const std::unique_ptr<Merge> merge = mode->make();
    run_merge(*merge, mode->output, blocks, console, progress, options);
  };
  // A failure is caught (and thrown on) only where a block is named like
  // an option, the one case that it may get a hint.
  if (std::none_of(blocks.begin(), blocks.end(), is_option_word)) {
    merge_blocks();
  } else {
    try {
      merge_blocks();
    } catch (FatalError& e) {
      hint_misplaced_option(e, blocks);
      throw;
    }
  }
  write_edited(console, banner_pattern(), WriteList(), at(42));
}

}  // namespace wfmerge
