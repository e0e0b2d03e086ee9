// The summary a program can read: a JSON document of the run, written
// whole into its file (renamed into place) or onto standard error.
#pragma once

#include <string>
#include <string_view>

#include "console/run_summary.h"

namespace wfmerge {

// The document's keys are stable; a change of their meaning changes this.
inline constexpr int kSummarySchema = 4;

// The document for a run that ended with `status`; `report` is the report
// line of a failure or refusal (empty for none).
std::string summary_json(const RunSummary& summary, int status, const std::string& report,
                         double seconds);

// Whether the first bytes of a file, `lead`, may be a summary that a run
// replaces: a JSON object, or a file without anything in it yet (made
// empty by a workflow manager). A block never begins with "{".
bool looks_like_summary(std::string_view lead);

// Where `file` is to go, checked before any block is read (and after the
// blocks are noted as the run's inputs): "" when a summary can be written
// there, else why not. A summary of an earlier run
// found there is removed should this run end without writing its own (a
// signal, a summary that cannot be written): the file at that name always
// describes the run that named it last, or is absent.
std::string prepare_summary(const std::string& file);

// Removes, for a run that writes no summary (--help, --version), the
// earlier run's summary at `file`.
void drop_summary(const std::string& file);

// Writes it where `summary.file` says, with every rule of the merged file's
// life (links followed, FIFOs and devices written in place, permissions
// kept or from the umask, a temporary name of its own until it is whole);
// "" when written, else why not.
std::string write_summary(const RunSummary& summary, const std::string& json);

}  // namespace wfmerge
