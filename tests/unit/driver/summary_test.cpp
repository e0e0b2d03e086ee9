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
  s.blocks = {{"b1.mat", 10, {{"bands", 2}, {"kpoints", 4}}},
              {std::string("b\xff.mat"), 20, {{"bands", 3}, {"kpoints", 4}}}};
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
       {"\"schema\": 3", "\"program\": \"wfmerge\"", "\"mode\": \"U\"", "\"status\": \"merged\"",
        "\"exit_status\": 0", "\"bands\": 5", "\"kind\": \"name-order\"", "\"bytes\": 3344",
        "\"pass\": \"streamed\"", "\"elapsed_seconds\": 0.5"})
    EXPECT_NE(std::string::npos, doc.find(key)) << key << "\n" << doc;
  EXPECT_EQ(std::string::npos, doc.find("\"report\"")) << doc;
  // A name that is no UTF-8: shown with U+FFFD, its bytes beside it.
  EXPECT_NE(std::string::npos, doc.find("\"name_hex\": \"62ff2e6d6174\"")) << doc;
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
