// The command line: the options before the mode word, and the usage text
// that --help prints.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "passes/merge.h"

namespace wfmerge {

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
CommandLine parse_options(std::span<const std::string> args);

// Whether `arg` is one of the options' words.
bool is_option_word(std::string_view arg);

// The short usage that --help prints, line by line.
std::string usage_text();

}  // namespace wfmerge
