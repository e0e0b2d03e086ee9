#include "driver/driver.h"

#include <cerrno>
#include <new>
#include <vector>

#include "centres/centres.h"
#include "records/records.h"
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
};

// The mode words, matched blank-padded: case and leading blanks count.
constexpr Mode kModes[] = {
    {"U", merge_u},
    {"centres", merge_centres},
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
  return "Usage: wfmerge [--sync] U BLOCK.mat ...\n"
         "       wfmerge [--sync] centres BLOCK.xyz ...\n"
         "       wfmerge --help | --version\n"
         "\n"
         "U joins unitary-matrix blocks into wann_u.mat, centres joins Wannier-centre\n"
         "blocks into wann_centres.xyz. Give the block files in block order. The merged\n"
         "file is written into the current directory; it replaces a file of that name\n"
         "only when the merge succeeds.\n"
         "  --sync   the merged file and its directory entry reach the disk (fsync)\n"
         "           before the run ends\n"
         "Exit status: 0 merged, 2 any failure. Manual: man wfmerge\n";
}

void run_driver(std::span<const std::string> args, RecordSink& console, Progress& progress) {
  if (args.empty()) throw FatalError::usage(usage_text());
  if (args[0] == "--help" || args[0] == "-h") return emit_lines(console, usage_text());
  if (args[0] == "--version") return console.emit_record("wfmerge " WFMERGE_VERSION, kVersionLine);
  OutputOptions options;
  if (args[0] == "--sync") {
    options.sync = true;
    args = args.subspan(1);
    if (args.empty()) throw FatalError::usage(usage_text());
  }
  const std::int32_t nblocks = static_cast<std::int32_t>(args.size() - 1);
  const std::vector<std::string> blocks = block_names(args);

  write_free(console, {"Merging ", nblocks, " blocks"}, at(21));
  const Text256 what(args[0]);
  write_free(console, {"what = ", what.trimmed()}, at(26));

  const Mode* mode = nullptr;
  for (const Mode& m : kModes)
    if (blank_padded_equal(what.trimmed(), m.word)) mode = &m;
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

  mode->merge(blocks, console, progress, options);
  write_edited(console, banner_pattern(), WriteList(), at(42));
}

}  // namespace wfmerge
