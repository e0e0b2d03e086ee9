// The whole program on arbitrary input: the bytes are split at 0xFF bytes
// into a mode selector and up to three block files, and the driver runs as
// from the command line. The run must end by a normal end, a quiet stop or
// a fatal report, never otherwise: any other exception escapes to libFuzzer.
#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "fuzz_support.h"
#include "records/records.h"

namespace {

void limit_output_size() {
  static bool done = false;
  if (done) return;
  done = true;
  // Counts in a block can ask for a merged file of any size: writes beyond
  // 8 MB fail (and are reported) instead of filling the disk.
  std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit rl {
    8 << 20, 8 << 20
  };
  setrlimit(RLIMIT_FSIZE, &rl);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  wffuzz::prepare();
  limit_output_size();
  std::vector<std::string> parts(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0xFF && parts.size() < 4) {
      parts.emplace_back();
    } else {
      parts.back() += static_cast<char>(data[i]);
    }
  }
  std::string mode;
  const std::string& selector = parts[0];
  switch (selector.empty() ? 0 : static_cast<std::uint8_t>(selector[0]) % 4) {
    case 0:
      mode = "U";
      break;
    case 1:
      mode = "centres";
      break;
    case 2:
      mode = selector.substr(1, 300);
      break;
    default:
      mode = "U   ";
      break;
  }
  std::vector<std::string> args = {mode};
  for (std::size_t b = 1; b < parts.size(); ++b) {
    const std::string name = "b" + std::to_string(b);
    wffuzz::write_input(name, reinterpret_cast<const std::uint8_t*>(parts[b].data()),
                        parts[b].size());
    args.push_back(name);
  }
  wfmerge::Console console;
  try {
    wfmerge::Progress progress(2);
    wfmerge::run_driver(args, console, progress);
  } catch (const wfmerge::FatalError&) {
  } catch (const wfmerge::QuietStop&) {
  }
  return 0;
}
