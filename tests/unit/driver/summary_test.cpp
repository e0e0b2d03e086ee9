// The summary's document: its keys, stable within a schema, on success and
// failure, names that are no UTF-8, and what may be replaced by one.
#include "driver/summary.h"

#include <gtest/gtest.h>

#include <string>

#include "console/run_summary.h"

namespace {

using namespace wfmerge;

RunSummary two_blocks() {
  RunSummary s;
  s.mode = "U";
  s.expect("bands kpoints", {});
  s.blocks = {{"b1.mat", 10, {{"bands", 2}, {"kpoints", 4}}, true},
              {std::string("b\xff.mat"), 20, {{"bands", 3}, {"kpoints", 4}}, true}};
  s.totals = {{"bands", 5}, {"kpoints", 4}};
  s.warning("name-order", 2, "a line");
  s.output = "wann_u.mat";
  s.output_bytes = 3344;
  s.pass = "streamed";
  return s;
}

TEST(SummaryJson, MergedRunHasEveryKey) {
  const std::string doc = summary_json(two_blocks(), 0, "", 0.5);
  for (const char* key :
       {"\"schema\": 4", "\"program\": \"wfmerge\"", "\"mode\": \"U\"", "\"status\": \"merged\"",
        "\"exit_status\": 0", "\"bands\": 5", "\"kind\": \"name-order\"", "\"bytes\": 3344",
        "\"pass\": \"streamed\"", "\"elapsed_seconds\": 0.5"})
    EXPECT_NE(std::string::npos, doc.find(key)) << key << "\n" << doc;
  EXPECT_NE(std::string::npos, doc.find("\"report\": null")) << doc;
  EXPECT_NE(std::string::npos, doc.find("\"bytes\": 10")) << doc;
  // A name that is no UTF-8: shown with U+FFFD, its bytes beside it.
  EXPECT_NE(std::string::npos, doc.find("\"name_hex\": \"62ff2e6d6174\"")) << doc;
}

// A run that ended before pass 1 counted its blocks: every block as given
// and every count of the mode, each null.
TEST(SummaryJson, UncountedBlocksHaveEveryKeyNull) {
  RunSummary s;
  s.mode = "hr";
  s.expect("wfs rpoints", {"h1.dat", "h2.dat"});
  s.output = "wann_hr.dat";
  const std::string doc = summary_json(s, 2, "wfmerge: hamiltonian:210: gone\n", 0.1);
  for (const char* part : {"\"name\": \"h2.dat\",\n      \"bytes\": null,\n      \"wfs\": null,\n  "
                           "    \"rpoints\": null",
                           "\"totals\": {\n    \"wfs\": null,\n    \"rpoints\": null\n  }"})
    EXPECT_NE(std::string::npos, doc.find(part)) << part << "\n" << doc;
}

TEST(SummaryJson, FailedRunHasItsReportAndNoOutput) {
  // Failed before its merged file was written: no pass, no bytes.
  RunSummary failed = two_blocks();
  failed.pass.clear();
  failed.output_bytes = 0;
  const std::string doc = summary_json(failed, 2, "wfmerge: bad\n", 0.1);
  EXPECT_NE(std::string::npos, doc.find("\"status\": \"failed\"")) << doc;
  EXPECT_NE(std::string::npos, doc.find("\"report\": \"wfmerge: bad\"")) << doc;
  EXPECT_NE(std::string::npos, doc.find("\"bytes\": null")) << doc;
  EXPECT_NE(std::string::npos, summary_json(two_blocks(), 1, "r\n", 0).find("\"refused\""));
}

TEST(Summary, WhatMayBeReplacedByOne) {
  EXPECT_TRUE(looks_like_summary(""));
  EXPECT_TRUE(looks_like_summary("  \n{\"schema\": 2"));
  EXPECT_TRUE(looks_like_summary("{"));
  EXPECT_FALSE(looks_like_summary(" Written by tolvik\n"));
  EXPECT_FALSE(looks_like_summary("     6\nWannier centres"));
}

}  // namespace
