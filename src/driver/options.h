// The command line: options anywhere among the operands, as GNU tools take
// them, and the usage text that --help prints.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "passes/merge.h"

namespace wfmerge {

// What the command line asks.
struct CommandLine {
  bool help = false;
  bool version = false;
  bool list_modes = false;  // the table of modes, for the completion scripts
  std::string completion;   // --completion SHELL: the shell whose script to print
  bool quiet = false;
  bool no_progress = false;  // no progress line (also under --quiet)
  std::string summary;       // the summary's file, "-" for standard output
  OutputOptions output;
  std::vector<std::string> operands;  // the mode word, then the block files
  std::string refusal;                // the first fault of the options, or empty
};

// Options may stand before, between and after the operands (unless
// `posixly_correct`: then the first operand ends them); "--" ends them. Short options cluster (-qo
// NAME, -oNAME), long ones take their value as the next argument or after "=" and may be shortened
// while unambiguous. The last of a repeated option wins. --help and --version win over any fault of
// the others.
CommandLine parse_options(std::span<const std::string> args, bool posixly_correct);

// Whether `arg` is spelled as one of the options.
bool is_option_word(std::string_view arg);

// The short usage that --help prints, line by line, for the modes of the
// table.
std::string usage_text(std::span<const Mode> modes);

}  // namespace wfmerge
