#include "driver/driver.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <vector>

#include "base/fatal.h"
#include "centres/centres.h"
#include "console/progress.h"
#include "driver/summary.h"
#include "files/input_file.h"
#include "files/output_file.h"
#include "files/record_sink.h"
#include "files/target.h"
#include "files/temporaries.h"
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

// A merge takes the block file names, in block order, the console, and the
// progress line that its output file reports to.
using MergeFunction = void (*)(std::span<const std::string> blocks, RecordSink& console,
                               Progress& progress, const OutputOptions& options);

struct Mode {
  std::string_view word;
  MergeFunction merge;
  const char* output;  // the merged file's own name
};

// The mode words, matched blank-padded: case and leading blanks count.
constexpr Mode kModes[] = {
    {"U", merge_u, "wann_u.mat"},
    {"centres", merge_centres, "wann_centres.xyz"},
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

}  // namespace

std::string usage_text() {
  return "Usage: wfmerge [OPTION...] [--] U BLOCK.mat ...\n"
         "       wfmerge [OPTION...] [--] centres BLOCK.xyz ...\n"
         "       wfmerge --help | --version\n"
         "\n"
         "U joins unitary-matrix blocks into wann_u.mat, centres joins Wannier-centre\n"
         "blocks into wann_centres.xyz. Give the block files in block order. The merged\n"
         "file is written into the current directory; it replaces a file of that name\n"
         "only when the merge succeeds.\n"
         "Options go before the mode word, in any order, each at most once:\n"
         "  -o, --output NAME  write the merged file as NAME\n"
         "  --strict           refuse the run (status 1) where it would warn\n"
         "  --quiet            no console lines on standard output\n"
         "  --summary FILE     a JSON summary of the run in FILE (- for standard error)\n"
         "  --sync   the merged file and its directory entry reach the disk (fsync)\n"
         "           before the run ends\n"
         "  --       ends the options: the next argument is the mode word\n"
         "Exit status: 0 merged, 1 refused by --strict, 2 any other failure (then no\n"
         "earlier file was replaced, unless the report says the merged file was put in\n"
         "place). Manual: man wfmerge\n";
}

namespace {

// The words of the options that come before the mode word.
constexpr std::string_view kOptionWords[] = {"--sync",  "--help",   "-h",       "--version",
                                             "--",      "-o",       "--output", "--strict",
                                             "--quiet", "--summary"};

bool is_option_word(std::string_view arg) {
  for (std::string_view w : kOptionWords)
    if (arg == w) return true;
  return false;
}

// What the arguments before the mode word ask.
struct CommandLine {
  bool help = false;
  bool version = false;
  bool quiet = false;
  std::string summary;  // the summary's file, "-" for standard error
  OutputOptions output;
  std::span<const std::string> rest;  // the mode word and the block files
  std::string refusal;                // the first fault of the options, or empty
};

// The options before the mode word, in any order, each at most once; `--`
// ends them. --help and --version win wherever they stand among them.
CommandLine parse_options(std::span<const std::string> args) {
  CommandLine line;
  const auto refuse = [&](const std::string& why) {
    if (line.refusal.empty()) line.refusal = why;
  };
  std::vector<std::string> seen;
  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    std::string a = args[i];
    if (a == "--") {
      ++i;
      break;
    }
    // --output=NAME and --summary=FILE as well as the two words.
    std::string value;
    bool has_value = false;
    if (const std::size_t eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = a.substr(eq + 1);
      a.resize(eq);
      has_value = true;
    }
    const bool takes_value = a == "-o" || a == "--output" || a == "--summary";
    if (has_value && !takes_value) {
      refuse("the option " + quoted(a) + " takes no value");
      continue;
    }
    if (a == "--help" || a == "-h") {
      line.help = true;
      continue;
    }
    if (a == "--version") {
      line.version = true;
      continue;
    }
    if (a.size() < 2 || a[0] != '-') break;  // the mode word
    if (!is_option_word(a)) {
      refuse("unknown option " + quoted(a));
      continue;
    }
    const std::string canonical = a == "-o" ? "--output" : a;
    if (std::find(seen.begin(), seen.end(), canonical) != seen.end())
      refuse("the option " + quoted(canonical) + " is given twice");
    seen.push_back(canonical);
    if (takes_value && !has_value) {
      if (i + 1 >= args.size()) {
        refuse("the option " + quoted(a) + " needs a value");
        continue;
      }
      value = args[++i];
    }
    if (canonical == "--sync") line.output.sync = true;
    if (canonical == "--strict") line.output.strict = true;
    if (canonical == "--quiet") line.quiet = true;
    if (canonical == "--output") {
      if (value.empty()) refuse("the option \"--output\" needs a file name");
      line.output.output = value;
    }
    if (canonical == "--summary") {
      if (value.empty()) refuse("the option \"--summary\" needs a file name, or - ");
      line.summary = value;
    }
  }
  line.rest = args.subspan(i);
  return line;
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
void check_summary(RunSummary& summary, const std::string& output) {
  if (summary.file.empty() || summary.file == "-") return;
  const std::string file = summary.file;
  if (!output.empty() && same_output(file, output)) {
    summary.file.clear();
    throw FatalError::usage("wfmerge: the summary " + quoted(file) +
                            " and the merged file are the same file; give the summary a name "
                            "of its own\n");
  }
  if (const std::string why = prepare_summary(file); !why.empty()) {
    summary.file.clear();
    throw FatalError::usage("wfmerge: the summary " + quoted(file) + " cannot be written: " + why +
                            "\n");
  }
}

// A report that a block file named like an option cannot be opened: the
// options were most likely meant to come before the mode word.
void hint_misplaced_option(FatalError& e, std::span<const std::string> blocks) {
  for (const std::string& name : blocks) {
    if (!is_option_word(name)) continue;
    if (e.report().find("file " + quoted(name) + ": cannot open") == std::string::npos) continue;
    e.add_note("options go before the mode word");
    return;
  }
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
  const std::span<const std::string> args = line.rest;
  if (args.empty()) throw FatalError::usage(usage_text());
  const Text256 what(args[0]);
  summary.mode = what.trimmed();
  if (!summary.file.empty()) line.output.summary = &summary;
  const Mode* mode = find_mode(what);
  summary.output = mode != nullptr ? line.output.file(mode->output) : line.output.output;
  check_output_name(line.output.output, (mode != nullptr ? mode : kModes)->output);
  const std::vector<std::string> blocks = block_names(args);
  note_inputs(blocks);
  check_summary(summary, summary.output);
  if (line.quiet) console.silence();
  const OutputOptions& options = line.output;
  const std::int32_t nblocks = static_cast<std::int32_t>(args.size() - 1);
  widen_descriptor_limit(blocks.size());

  write_free(console, {"Merging ", nblocks, " blocks"}, at(21));
  write_free(console, {"what = ", what.trimmed()}, at(26));

  if (mode == nullptr) {
    std::string options = "Available options: ";
    for (const Mode& m : kModes) {
      if (&m != kModes) options += ", ";
      options += m.word;
    }
    write_free(console, {"what = ", what.trimmed(), " not implemented"}, at(34));
    write_free(console, {options}, at(35));
    throw FatalError::usage("wfmerge: unknown mode " + quoted(what.trimmed()) +
                            "; \"wfmerge --help\" lists the modes\n");
  }

  try {
    mode->merge(blocks, console, progress, options);
  } catch (FatalError& e) {
    hint_misplaced_option(e, blocks);
    throw;
  }
  write_edited(console, banner_pattern(), WriteList(), at(42));
}

}  // namespace wfmerge
