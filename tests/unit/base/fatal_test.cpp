// The one failure type: the report line that main writes, and the texts that
// reports are made of.
#include "base/fatal.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

using namespace wfmerge;

TEST(FatalError, ReportNamesThePlaceTheSubjectAndTheRecord) {
  // A record number above 0 is joined to the subject, as in "file ..., record 5"; the next case
  // passes 0 and the report goes straight from the subject to the text.
  EXPECT_EQ("wfmerge: umatrix:172: file \"b1.mat\", record 5: bad value\n",
            FatalError({"umatrix", 172}, "file \"b1.mat\"", 5, "bad value").report());
  // Record 0 is none.
  EXPECT_EQ("wfmerge: driver:21: standard output: write failed\n",
            FatalError({"driver", 21}, "standard output", 0, "write failed").report());
  // The system's text comes from errno_text, so the expectation holds however the platform words
  // ENOMEM.
  EXPECT_EQ("wfmerge: umatrix:153: Error allocating 40 bytes: " + errno_text(ENOMEM) + "\n",
            FatalError::allocation({"umatrix", 153}, 40, ENOMEM).report());
  EXPECT_EQ("wfmerge: internal error: out of bookkeeping\n",
            FatalError::internal("out of bookkeeping").report());
  // A usage failure is reported as given: no "wfmerge: " in front and no second line feed.
  EXPECT_EQ("the usage\n", FatalError::usage("the usage\n").report());
}

// Each note is put in after "; " and ahead of the closing line feed, in the order added, so the
// report stays one line.
TEST(FatalError, NotesGoBeforeTheLineFeed) {
  FatalError e({"driver", 1}, "file \"--sync\"", 0, "cannot open");
  e.add_note("options go before \"--\"");
  e.add_note("and another");
  EXPECT_EQ(
      "wfmerge: driver:1: file \"--sync\": cannot open; options go before \"--\"; and another\n",
      e.report());
  // what() must follow the notes too, not keep the text made at construction.
  EXPECT_STREQ(e.report().c_str(), e.what());
}

TEST(Quoted, EscapesWhatAReportLineCannotShowAndCutsLongTexts) {
  // Quotes, backslashes, control bytes and bytes such as 0xff become \x and two hex digits. Sixty
  // characters are shown whole; with 61 the first 60 are shown and the full length is given after
  // the closing quote.
  const struct {
    std::string text, want;
  } cases[] = {
      {"b1.mat", "\"b1.mat\""},
      {"", "\"\""},
      {"a\"b\\c", "\"a\\x22b\\x5cc\""},
      {std::string("t\tab\n\x7f\xff", 7), "\"t\\x09ab\\x0a\\x7f\\xff\""},
      {std::string(61, 'x'), "\"" + std::string(60, 'x') + "\" (61 characters, cut)"},
      {std::string(60, 'y'), "\"" + std::string(60, 'y') + "\""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.want, wfmerge::quoted(c.text)) << c.text;
}

TEST(Counted, SingularForOneAlone) {
  EXPECT_EQ("1 record", counted(1, "record"));
  EXPECT_EQ("0 records", counted(0, "record"));
  EXPECT_EQ("2 records", counted(2, "record"));
  // The singular is for exactly 1, so -1 takes the plural as 0 does.
  EXPECT_EQ("-1 records", counted(-1, "record"));
}

}  // namespace
