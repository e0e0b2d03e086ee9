#include "fuzz_support.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace wffuzz {

void prepare() {
  static bool done = false;
  if (done) return;
  done = true;
  // Inputs are written as files for every execution: on a memory file
  // system where there is one.
  char shm[] = "/dev/shm/wfmerge-fuzz-XXXXXX";
  char tmp[] = "/tmp/wfmerge-fuzz-XXXXXX";
  char* dir = ::access("/dev/shm", W_OK) == 0 ? shm : tmp;
  if (::mkdtemp(dir) == nullptr || ::chdir(dir) != 0) std::abort();
  static std::string made;
  made = dir;
  std::atexit([] {
    for (const char* name : {"b1", "b2", "b3", "block", "wann_u.mat", "wann_centres.xyz"})
      ::unlink(name);
    ::rmdir(made.c_str());
  });
  const int null = ::open("/dev/null", O_WRONLY);
  if (null < 0 || ::dup2(null, STDOUT_FILENO) < 0) std::abort();
  ::close(null);
}

void write_input(const std::string& name, const std::uint8_t* data, std::size_t size) {
  FILE* f = std::fopen(name.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
}

std::vector<std::string> whole_run_arguments(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> parts;
  const auto* p = reinterpret_cast<const char*>(data);
  const char* const end = p + size;
  while (parts.size() < 3) {
    const auto* cut =
        static_cast<const char*>(std::memchr(p, 0xFF, static_cast<std::size_t>(end - p)));
    if (cut == nullptr) break;
    parts.emplace_back(p, cut);
    p = cut + 1;
  }
  parts.emplace_back(p, end);  // the last part keeps any further 0xFF bytes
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
    write_input(name, reinterpret_cast<const std::uint8_t*>(parts[b].data()), parts[b].size());
    args.push_back(name);
  }
  return args;
}

void limit_output_size(long bytes) {
  static bool done = false;
  if (done) return;
  done = true;
  std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit rl {
    static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)
  };
  setrlimit(RLIMIT_FSIZE, &rl);
}

}  // namespace wffuzz
