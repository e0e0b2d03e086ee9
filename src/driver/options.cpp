#include "driver/options.h"

#include <algorithm>
#include <vector>

#include "base/fatal.h"
#include "centres/centres.h"
#include "umatrix/umatrix.h"

namespace wfmerge {

namespace {

// The words of the options that come before the mode word.
constexpr std::string_view kOptionWords[] = {"--sync",  "--help",   "-h",       "--version",
                                             "--",      "-o",       "--output", "--strict",
                                             "--quiet", "--summary"};

}  // namespace

bool is_option_word(std::string_view arg) {
  for (std::string_view w : kOptionWords)
    if (arg == w) return true;
  return false;
}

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

std::string usage_text() {
  return "Usage: wfmerge [OPTION...] [--] U BLOCK.mat ...\n"
         "       wfmerge [OPTION...] [--] centres BLOCK.xyz ...\n"
         "       wfmerge --help | --version\n"
         "\n"
         "U joins unitary-matrix blocks into " +
         std::string(umatrix::kOutputName) +
         ", centres joins Wannier-centre\n"
         "blocks into " +
         centres::kOutputName +
         ". Give the block files in block order. The merged\n"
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

}  // namespace wfmerge
