#include "fuzz_support.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace wffuzz {

void prepare() {
  static bool done = false;
  if (done) return;
  done = true;
  char tmpl[] = "/tmp/wfmerge-fuzz-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr || ::chdir(tmpl) != 0) std::abort();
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
