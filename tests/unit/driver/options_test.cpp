// The command line: options anywhere among the operands, as GNU tools take
// them, and the usage made from the table of modes.
#include "driver/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/driver.h"

namespace {

using namespace wfmerge;

CommandLine parsed(std::vector<std::string> args, bool posix = false) {
  return parse_options(args, posix);
}

TEST(Options, AnywhereUntilDoubleDashTheLastWins) {
  // The value of -o may be the next word or the rest of the same one; "final" comes later and
  // replaces "x". Options are taken out from between the operands, whose order is kept.
  const CommandLine a = parsed({"U", "b1.mat", "-q", "--sync", "b2.mat", "-o", "x", "-ofinal"});
  EXPECT_EQ((std::vector<std::string>{"U", "b1.mat", "b2.mat"}), a.operands);
  EXPECT_TRUE(a.quiet);
  EXPECT_TRUE(a.output.sync);
  EXPECT_EQ("final", a.output.output);
  EXPECT_EQ("", a.refusal);
  // The "--" is itself dropped, and the "-q" after it is an operand, not the quiet option.
  const CommandLine b = parsed({"--strict", "--summary=run.json", "U", "--", "-q"});
  EXPECT_TRUE(b.output.strict);
  EXPECT_EQ("run.json", b.summary);
  EXPECT_EQ((std::vector<std::string>{"U", "-q"}), b.operands);
  // Abbreviations while unambiguous, a cluster of short options.
  const CommandLine c = parsed({"--sum", "-", "-qomerged.mat", "U"});
  // "--sum" can only be --summary, and a lone "-" is accepted as its value. In "-qomerged.mat" the
  // q takes no value, so parsing goes on to o, which takes all that remains as its file name.
  EXPECT_EQ("-", c.summary);
  EXPECT_EQ("merged.mat", c.output.output);
  EXPECT_TRUE(c.quiet);
}

TEST(Options, PosixOrderEndsTheOptionsAtTheModeWord) {
  // With posix set, "U" is the first operand and ends the options: the "-q" before it counts,
  // while "-o" and "x" after it stay operands.
  const CommandLine line = parsed({"-q", "U", "-o", "x", "b.mat"}, true);
  EXPECT_TRUE(line.quiet);
  EXPECT_EQ("", line.output.output);
  EXPECT_EQ((std::vector<std::string>{"U", "-o", "x", "b.mat"}), line.operands);
}

TEST(Options, FaultsAreSaid) {
  // Refusals quote an unknown or ambiguous option as typed, but an empty value is reported under
  // the long name, so "-o" with "" speaks of "--output".
  const struct {
    std::vector<std::string> args;
    const char* refusal;
  } cases[] = {
      {{"--fast", "U"}, "unknown option \"--fast\""},
      {{"-x", "U"}, "unknown option \"-x\""},
      {{"--s", "U"}, "the option \"--s\" is ambiguous (--strict, --summary, --sync)"},
      {{"U", "-o"}, "the option \"-o\" needs a value"},
      {{"--sync=yes", "U"}, "the option \"--sync\" takes no value"},
      {{"-o", "", "U"}, "the option \"--output\" needs a file name"},
      {{"--summary=", "U"}, "the option \"--summary\" needs a file name, or - "},
  };
  for (const auto& c : cases) EXPECT_EQ(c.refusal, parsed(c.args).refusal) << c.args[0];
  EXPECT_TRUE(parsed({"--fast", "--help"}).help);  // --help wins over the others' faults
  EXPECT_TRUE(parsed({"--list-modes"}).list_modes);
}

TEST(Options, OptionWords) {
  // An unambiguous abbreviation such as "--str" counts as an option word.
  for (const char* word : {"--", "-o", "-q", "-h", "-V", "--sync", "--str", "--summary"})
    EXPECT_TRUE(is_option_word(word)) << word;
  // "--s" fits three options and so is none here; "-" alone and "-b.mat" are not option words
  // either.
  for (const char* word : {"-b.mat", "--s", "b.mat", "-", "--frobnicate"})
    EXPECT_FALSE(is_option_word(word)) << word;
}

TEST(Options, UsageListsEveryModeOfTheTable) {
  const std::string usage = usage_text(modes());
  for (const Mode& m : modes()) {
    // The usage shows the block pattern with its first character replaced by BLOCK. The pattern
    // must not be empty, as substr(1) would then throw.
    const std::string pattern = m.blocks;
    EXPECT_NE(std::string::npos, usage.find(std::string("wfmerge [OPTION...] ") + m.word +
                                            " [BLOCK" + pattern.substr(1) + "...]"))
        << m.word;
    EXPECT_NE(std::string::npos, usage.find(m.output)) << m.word;
  }
  // Every line fits a terminal of 80 columns.
  std::size_t from = 0;
  // The length leaves out the line feed, and text after the last line feed would not be measured.
  for (std::size_t nl; (nl = usage.find('\n', from)) != std::string::npos; from = nl + 1)
    EXPECT_LE(nl - from, 79u) << usage.substr(from, nl - from);
}

}  // namespace
