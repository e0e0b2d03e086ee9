// wfmerge: joins per-block Wannier-function files into one file.
//
// The one place where the process ends: a FatalError from anywhere below
// becomes its report line on standard error and status 2.
#include <unistd.h>

#include <exception>
#include <new>
#include <string>
#include <vector>

#include "base/fatal.h"
#include "base/write_all.h"
#include "console/progress.h"
#include "driver/driver.h"
#include "files/output_file.h"
#include "files/record_sink.h"
#include "files/signals.h"

namespace {

// Console lines written so far come before the report; a console that can
// no longer be written is not reported twice.
void report(wfmerge::RecordSink& console, wfmerge::Progress& progress,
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
  if (const std::string done = wfmerge::committed_output();
      !done.empty() && line.find("is in place") == std::string::npos)
    line.insert(line.size() - 1,
                "; the merged file was already put in place as " + wfmerge::quoted(done));
  // A report that cannot be written has nowhere else to go.
  wfmerge::write_all(STDERR_FILENO, line.data(), line.size());
}

// After a run that ends well: what it made and could not remove.
int ended_well() {
  if (const std::string note = wfmerge::leftover_note(); !note.empty()) {
    const std::string line = "wfmerge: warning: " + note + "\n";
    wfmerge::write_all(STDERR_FILENO, line.data(), line.size());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace wfmerge;
  install_signal_handlers();
  Progress progress(STDERR_FILENO);
  Console console(&progress);
  try {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    run_driver(args, console, progress);
    console.flush({"driver", 42});  // whatever the last statement left gathered
    return ended_well();
  } catch (const QuietStop&) {
    return ended_well();
  } catch (const FatalError& e) {
    report(console, progress, e);
  } catch (const std::bad_alloc&) {
    report(console, progress,
           FatalError::internal("out of memory for the program's own bookkeeping"));
  } catch (const std::exception& ex) {
    report(console, progress, FatalError::internal(ex.what()));
  }
  return kFatalStatus;
}
