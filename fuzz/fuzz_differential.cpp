// The streamed passes against the program's own order: the whole program
// runs twice on the same input (the whole-run shape), once streamed and once
// sequential, and both runs must give the same console bytes, the same
// merged file or none, the same report line and the same status. A streamed
// pass is only a shortcut for the statements, so any difference is a fault.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/fatal.h"
#include "console/console.h"
#include "console/progress.h"
#include "driver/driver.h"
#include "files/record_sink.h"
#include "fuzz_support.h"

namespace {

struct Outcome {
  std::string console;
  std::string report;
  int status = 0;
  std::string outputs;  // each merged file present, after its name
  bool operator==(const Outcome&) const = default;
};

// Standard output is a memory file that each run starts empty.
void capture_console() {
  static bool done = false;
  if (done) return;
  done = true;
  const int fd = ::memfd_create("console", 0);
  if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0) std::abort();
  ::close(fd);
}

std::string read_all(int fd) {
  std::string s;
  char buf[65536];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, buf, sizeof buf, at);
    if (n <= 0) return s;
    s.append(buf, static_cast<std::size_t>(n));
    at += n;
  }
}

Outcome run(const std::vector<std::string>& args, bool sequential) {
  wfmerge::Settings settings;
  settings.sequential = sequential;
  for (const wfmerge::Mode& mode : wfmerge::modes()) ::unlink(mode.output);
  if (::ftruncate(STDOUT_FILENO, 0) != 0 || ::lseek(STDOUT_FILENO, 0, SEEK_SET) != 0) std::abort();
  Outcome o;
  {
    wfmerge::Console console;
    wfmerge::Progress progress(STDERR_FILENO, false);
    try {
      wfmerge::run_driver(args, console, progress, settings);
      console.flush({"driver", 42});
    } catch (const wfmerge::QuietStop&) {
    } catch (const wfmerge::FatalError& e) {
      try {
        console.flush({"driver", 0});
      } catch (const wfmerge::FatalError&) {
      }
      o.report = e.report();
      o.status = wfmerge::kFatalStatus;
    }
  }
  o.console = read_all(STDOUT_FILENO);
  for (const wfmerge::Mode& mode : wfmerge::modes()) {
    const int fd = ::open(mode.output, O_RDONLY);
    if (fd < 0) continue;
    o.outputs += std::string(mode.output) + ":\n" + read_all(fd);
    ::close(fd);
  }
  return o;
}

void show(const char* title, const Outcome& o) {
  std::fprintf(stderr, "---- %s: status %d\nconsole:\n%s\nreport: %s\noutputs:\n%s\n", title,
               o.status, o.console.c_str(), o.report.c_str(), o.outputs.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const wffuzz::WorkDir here;
  capture_console();
  wffuzz::limit_output_size(8 << 20);
  const std::vector<std::string> args = wffuzz::whole_run_arguments(data, size);
  Outcome streamed = run(args, false);
  Outcome sequential = run(args, true);
  // A merge too large for the sequential pass's memory is what the streamed
  // pass is for: nothing to compare.
  if (sequential.report.find("Error allocating") != std::string::npos) return 0;
  if (!(streamed == sequential)) {
    show("streamed", streamed);
    show("sequential", sequential);
    std::abort();
  }
  return 0;
}
