#include "driver/options.h"

#include <getopt.h>

#include <algorithm>

#include "base/fatal.h"
#include "files/target.h"

namespace wfmerge {

namespace {

// The values getopt_long gives the options that have no short form.
enum : int { kStrict = 256, kSummary, kSync, kNoProgress, kListModes, kCompletion };

constexpr char kShortOptions[] = ":ho:qV";  // ':' first: a missing value is told apart
constexpr char kPosixShortOptions[] = "+:ho:qV";

constexpr option kLongOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"quiet", no_argument, nullptr, 'q'},
    {"output", required_argument, nullptr, 'o'},
    {"strict", no_argument, nullptr, kStrict},
    {"summary", required_argument, nullptr, kSummary},
    {"sync", no_argument, nullptr, kSync},
    {"no-progress", no_argument, nullptr, kNoProgress},
    // Not in the usage: the table of modes that the completion scripts
    // read, and the scripts themselves, for a binary installed without them.
    {"list-modes", no_argument, nullptr, kListModes},
    {"completion", required_argument, nullptr, kCompletion},
    {nullptr, 0, nullptr, 0},
};

// "-o" for 'o'. Built in place: g++ 12 at -O3 takes a literal put before
// a temporary string for an overlapping copy.
std::string short_name(int value) {
  std::string name(2, '-');
  name[1] = static_cast<char>(value);
  return name;
}

// "--output" for 'o', "--strict" for kStrict: how a message names an option.
std::string long_name(int value) {
  for (const option* o = kLongOptions; o->name != nullptr; ++o)
    if (o->val == value) return std::string("--") + o->name;
  return short_name(value);
}

// The long options that `word` ("--s", "--str=x") may be short for.
std::vector<std::string> long_matches(std::string_view word) {
  word.remove_prefix(2);
  word = word.substr(0, word.find('='));
  std::vector<std::string> found;
  for (const option* o = kLongOptions; o->name != nullptr; ++o) {
    const std::string_view name = o->name;
    if (name == word) return {std::string("--") + o->name};
    if (name.substr(0, word.size()) == word) found.push_back(std::string("--") + o->name);
  }
  return found;
}

// Why getopt_long refused the argument `element`, which it reported as
// `code` ('?' or ':') with `optopt` set to `which`.
std::string fault(int code, int which, const std::string& element) {
  const bool long_form = element.rfind("--", 0) == 0;
  if (code == ':')
    return "the option " + quoted(long_form ? long_name(which) : short_name(which)) +
           " needs a value";
  if (which != 0) {
    // A known option: only a long one given a value it does not take.
    for (const option* o = kLongOptions; o->name != nullptr; ++o)
      if (o->val == which) return "the option " + quoted(long_name(which)) + " takes no value";
    return "unknown option " + quoted(short_name(which));
  }
  const std::vector<std::string> matches = long_matches(element);
  const std::string word = element.substr(0, element.find('='));
  if (matches.size() < 2) return "unknown option " + quoted(word);
  std::string list;
  for (const std::string& m : matches) list += (list.empty() ? "" : ", ") + m;
  return "the option " + quoted(word) + " is ambiguous (" + list + ")";
}

// A hint for a block file whose name begins with "-": getopt_long takes it
// for options, as every GNU tool would.
std::string dash_file_hint(std::span<const std::string> args) {
  for (const std::string& a : args) {
    if (a == "--") return {};
    if (a.size() < 2 || a[0] != '-' || !is_other_than_directory(a)) continue;
    return "; a block file whose name begins with \"-\" goes after \"--\", or as " +
           quoted("./" + a);
  }
  return {};
}

}  // namespace

bool is_option_word(std::string_view arg) {
  if (arg == "--") return true;
  if (arg.size() == 2 && arg[0] == '-')
    return std::string_view("hoqV").find(arg[1]) != std::string_view::npos;
  if (arg.rfind("--", 0) != 0 || arg.size() < 3) return false;
  return long_matches(arg).size() == 1;
}

CommandLine parse_options(std::span<const std::string> args, bool posixly_correct) {
  CommandLine line;
  // getopt_long permutes the pointers it is given, and keeps its place in
  // globals: a table of its own, and optind 0 to start afresh. It never
  // writes into the strings themselves.
  static char program[] = "wfmerge";
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(program);
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const int argc = static_cast<int>(args.size() + 1);
  optind = 0;
  opterr = 0;
  const auto refuse = [&](const std::string& why) {
    if (line.refusal.empty()) line.refusal = why;
  };
  bool output_given = false, summary_given = false;
  for (;;) {
    // "+" first: the options end at the first operand, where the settings
    // ask for POSIX's order (the C library reads the environment itself too).
    const int c =
        getopt_long(argc, argv.data(), posixly_correct ? kPosixShortOptions : kShortOptions,
                    kLongOptions, nullptr);
    if (c == -1) break;
    switch (c) {
      case 'h':
        line.help = true;
        break;
      case 'V':
        line.version = true;
        break;
      case kListModes:
        line.list_modes = true;
        break;
      case kCompletion:
        line.completion = optarg;
        break;
      case 'q':
        line.quiet = true;
        break;
      case kStrict:
        line.output.strict = true;
        break;
      case kSync:
        line.output.sync = true;
        break;
      case kNoProgress:
        line.no_progress = true;
        break;
      case 'o':
        line.output.output = optarg;
        output_given = true;
        break;
      case kSummary:
        line.summary = optarg;
        summary_given = true;
        break;
      default:
        // A long option's fault, or a short option's missing value, has
        // passed over its argument: the one before optind.
        refuse(fault(c, optopt, argv[static_cast<std::size_t>(optind - 1)]) +
               (c == '?' ? dash_file_hint(args) : ""));
    }
  }
  line.operands.reserve(static_cast<std::size_t>(argc - std::min(optind, argc)));
  for (int i = optind; i < argc; ++i) line.operands.emplace_back(argv[static_cast<std::size_t>(i)]);
  // The values that stand, the last of each option's.
  if (output_given && line.output.output.empty())
    refuse("the option \"--output\" needs a file name");
  if (line.output.output == "-")
    refuse(
        "\"-o -\" is refused: standard output takes only the summary (--summary -), and the "
        "merged file needs a name; for a file named \"-\", give ./-");
  if (summary_given && line.summary.empty())
    refuse("the option \"--summary\" needs a file name, or - ");
  return line;
}

namespace {

// `text` broken at blanks into lines of at most `width` characters.
std::string wrapped(const std::string& text, std::size_t width) {
  std::string out, line;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t to = text.find(' ', from);
    if (to == std::string::npos) to = text.size();
    const std::string word = text.substr(from, to - from);
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      out += line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    from = to + 1;
  }
  return out + line + "\n";
}

}  // namespace

std::string usage_text(std::span<const Mode> modes) {
  std::string u;
  for (std::size_t i = 0; i < modes.size(); ++i) {
    // "*.mat" is shown as "BLOCK.mat".
    const std::string pattern = modes[i].blocks;
    u += std::string(i == 0 ? "Usage: " : "       ") + "wfmerge [OPTION...] " + modes[i].word +
         " [BLOCK" + pattern.substr(pattern.find('*') + 1) + "...]\n";
  }
  u += "       wfmerge --help | --version\n\n";
  std::string joins;
  for (std::size_t i = 0; i < modes.size(); ++i)
    joins += std::string(i == 0                  ? ""
                         : i + 1 == modes.size() ? ", "
                                                 : ", ") +
             modes[i].word + " joins " + modes[i].joins + " into " + modes[i].output;
  u += wrapped(joins + "; -o names another file. Give the block files in block order.", 79);
  // A row without a merge of its own is mode all, which runs the others.
  for (const Mode& m : modes)
    if (m.make == nullptr)
      u += wrapped(std::string("Mode ") + m.word +
                       " takes each block as its directory or the prefix of its files "
                       "(DIR/wann), merges every kind of file that block 1 has, and puts the "
                       "merged files in place together; -o names their prefix.",
                   79);
  return u +
         "The merged file replaces a file of its name only when the merge succeeds.\n"
         "Options may stand anywhere; \"--\" ends them; the last of a repeated one wins:\n"
         "  -o, --output=NAME   write the merged file as NAME\n"
         "  -q, --quiet         no console lines on standard output, no progress line\n"
         "      --no-progress   no progress line on a terminal\n"
         "      --strict        refuse the run (status 1) where it would warn\n"
         "      --summary=FILE  a JSON summary of the run in FILE; with -, on standard\n"
         "                      output, which then holds nothing else\n"
         "      --sync          the merged file and its directory entry reach the disk\n"
         "                      (fsync) before the run ends\n"
         "  -h, --help          this text\n"
         "  -V, --version       the program's version\n"
         "Exit status: 0 merged, 1 refused by --strict, 2 any other failure (then no\n"
         "earlier file was replaced, unless the report says the merged file was put in\n"
         "place). Manual: man wfmerge\n";
}

}  // namespace wfmerge
