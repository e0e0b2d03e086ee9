// The whole program on arbitrary input: the bytes are split at 0xFF bytes
// into a mode selector and up to three block files, and the driver runs as
// from the command line. The run must end by a normal end, a quiet stop or
// a fatal report, never otherwise: any other exception escapes to libFuzzer.
#include <cstdint>
#include <string>
#include <vector>

#include "base/fatal.h"
#include "console/console.h"
#include "console/progress.h"
#include "driver/driver.h"
#include "files/record_sink.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const wffuzz::WorkDir here;
  wffuzz::limit_output_size(8 << 20);
  const std::vector<std::string> args = wffuzz::whole_run_arguments(data, size);
  wfmerge::Console console;
  try {
    wfmerge::Progress progress(2, false);
    wfmerge::run_driver(args, console, progress, wfmerge::Settings{});
  } catch (const wfmerge::FatalError&) {
  } catch (const wfmerge::QuietStop&) {
  }
  return 0;
}
