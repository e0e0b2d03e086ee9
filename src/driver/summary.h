// The summary a program can read: a JSON document of the run, written
// whole into its file (renamed into place) or onto standard error.
#pragma once

#include <string>

#include "console/run_summary.h"

namespace wfmerge {

// The document's keys are stable; a change of their meaning changes this.
inline constexpr int kSummarySchema = 1;

// The document for a run that ended with `status`; `report` is the report
// line of a failure (empty for none).
std::string summary_json(const RunSummary& summary, int status, const std::string& report,
                         double seconds);

// Writes it where `summary.file` says; "" when written, else why not.
std::string write_summary(const RunSummary& summary, const std::string& json);

}  // namespace wfmerge
