// wfmerge: joins per-block Wannier-function files into one file.
//
// The one place where the process ends: a FatalError from anywhere below
// becomes its report line on standard error and status 2, a refusal of a
// strict run status 1. The summary, where asked for, is written last.
#include <unistd.h>

#include <chrono>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "base/fatal.h"
#include "base/write_all.h"
#include "console/console.h"
#include "console/progress.h"
#include "driver/driver.h"
#include "driver/settings.h"
#include "driver/summary.h"
#include "files/output_file.h"
#include "files/record_sink.h"
#include "files/signals.h"

namespace {

// Console lines written so far come before the report; a console that can
// no longer be written is not reported twice.
std::string report(wfmerge::RecordSink& console, wfmerge::Progress& progress,
                   const wfmerge::FatalError& e) {
  try {
    console.flush({"driver", 0});
  } catch (const wfmerge::FatalError&) {
  }
  progress.clear();
  // What the run made and could not remove is named in the same line.
  std::string line = e.report();
  if (const std::string note = wfmerge::leftover_note(); !note.empty())
    line.insert(line.size() - 1, "; " + note);
  // A failure after the commit (a console that closed before the last
  // lines) leaves the new merged file in place: the report says so.
  if (const std::string done = wfmerge::placed_note();
      !done.empty() && line.find("is in place") == std::string::npos)
    line.insert(line.size() - 1, "; " + done);
  // A report that cannot be written has nowhere else to go.
  wfmerge::write_all(STDERR_FILENO, line.data(), line.size());
  return line;
}

// After a run that ends well: what it made and could not remove.
int ended_well() {
  if (const std::string note = wfmerge::leftover_note(); !note.empty()) {
    const std::string line = "wfmerge: warning: " + note + "\n";
    wfmerge::write_all(STDERR_FILENO, line.data(), line.size());
  }
  return 0;
}

// The run's status, and the summary where the command line asked for one.
int finish(const wfmerge::RunSummary& summary, int status, const std::string& report,
           std::chrono::steady_clock::time_point start) {
  if (summary.file.empty()) return status;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const std::string why =
      wfmerge::write_summary(summary, wfmerge::summary_json(summary, status, report, seconds));
  if (why.empty()) return status;
  std::string line = "wfmerge: the summary could not be written: " + why;
  // The merged file may be in place all the same: the line says so, as
  // every report after the commit does.
  if (const std::string done = wfmerge::placed_note(); !done.empty()) line += "; " + done;
  line += "\n";
  wfmerge::write_all(STDERR_FILENO, line.data(), line.size());
  return status == 0 ? wfmerge::kFatalStatus : status;
}

int run(int argc, char** argv, wfmerge::RunSummary& summary) {
  using namespace wfmerge;
  const auto start = std::chrono::steady_clock::now();
  install_signal_handlers();
  // The environment, read here alone.
  const Settings settings = Settings::from_environment();
  settings.apply();
  Progress progress(STDERR_FILENO, settings.terminal_can_erase);
  Console console(&progress);
  try {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    run_driver(args, console, progress, settings, &summary);
    console.flush({"driver", 42});  // whatever the last statement left gathered
    return finish(summary, ended_well(), "", start);
  } catch (const QuietStop&) {
    return finish(summary, ended_well(), "", start);
  } catch (const Refusal&) {
    try {
      console.flush({"driver", 0});
    } catch (const FatalError&) {
    }
    progress.clear();
    // The last line on standard error says what the errors above meant.
    const std::string line = "wfmerge: refused by --strict: the merged file was not written\n";
    write_all(STDERR_FILENO, line.data(), line.size());
    return finish(summary, kRefusedStatus, line, start);
  } catch (const FatalError& e) {
    return finish(summary, kFatalStatus, report(console, progress, e), start);
  } catch (const std::bad_alloc&) {
    return finish(summary, kFatalStatus,
                  report(console, progress,
                         FatalError::internal("out of memory for the program's own bookkeeping")),
                  start);
  } catch (const std::exception& ex) {
    return finish(summary, kFatalStatus, report(console, progress, FatalError::internal(ex.what())),
                  start);
  }
}

}  // namespace

int main(int argc, char** argv) {
  wfmerge::RunSummary summary;
  return run(argc, argv, summary);
}
