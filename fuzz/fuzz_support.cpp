#include "fuzz_support.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "driver/driver.h"

namespace wffuzz {

namespace {

std::string g_dir;  // the private working directory

void make_work_dir() {
  // Inputs are written as files for every execution: on a memory file
  // system where there is one.
  char shm[] = "/dev/shm/wfmerge-fuzz-XXXXXX";
  char tmp[] = "/tmp/wfmerge-fuzz-XXXXXX";
  char* dir = ::access("/dev/shm", W_OK) == 0 ? shm : tmp;
  if (::mkdtemp(dir) == nullptr) std::abort();
  g_dir = dir;
  std::atexit([] {
    for (const char* name : {"b1", "b2", "b3", "block", "wann_u.mat", "wann_centres.xyz",
                             "wann_u_dis.mat", "wann_hr.dat"})
      ::unlink((g_dir + "/" + name).c_str());
    ::rmdir(g_dir.c_str());
  });
  const int null = ::open("/dev/null", O_WRONLY);
  if (null < 0 || ::dup2(null, STDOUT_FILENO) < 0) std::abort();
  ::close(null);
}

}  // namespace

// An argument's path made absolute from the directory the fuzzer started in.
std::string absolute_path(const std::string& cwd, const std::string& path) {
  return path.empty() || path[0] == '/' ? path : cwd + "/" + path;
}

// Both directories are held open from the first execution on: each
// execution then changes directory twice, without walking a path.
WorkDir::WorkDir() {
  static const int home = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  static const int work = [] {
    make_work_dir();
    return ::open(g_dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  }();
  previous_ = home;
  if (home < 0 || work < 0 || ::fchdir(work) != 0) std::abort();
}

WorkDir::~WorkDir() {
  if (::fchdir(previous_) != 0) std::abort();
}

void write_input(const std::string& name, const std::uint8_t* data, std::size_t size) {
  // Straight through the system: every execution writes its inputs, and a
  // stream would add a buffer and a lookup of the file to each.
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) std::abort();
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

std::vector<std::string> whole_run_arguments(const std::uint8_t* data, std::size_t size) {
  // The parts are views of the input, written out as they are.
  std::string_view parts[4];
  std::size_t nparts = 0;
  const auto* p = reinterpret_cast<const char*>(data);
  const char* const end = p + size;
  while (nparts < 3) {
    const auto* cut =
        static_cast<const char*>(std::memchr(p, 0xFF, static_cast<std::size_t>(end - p)));
    if (cut == nullptr) break;
    parts[nparts++] = std::string_view(p, static_cast<std::size_t>(cut - p));
    p = cut + 1;
  }
  // The last part keeps any further 0xFF bytes.
  parts[nparts++] = std::string_view(p, static_cast<std::size_t>(end - p));
  // The selector's first byte picks a row of the table of modes: the first
  // two rows by its value mod 4 of 0 and 1; mod 4 of 2 takes the rest of
  // the selector as the mode word; mod 4 of 3 gives, by the rest of the
  // byte, the first mode's word padded with blanks or one of the other rows.
  const std::span<const wfmerge::Mode> table = wfmerge::modes();
  std::string mode;
  const std::string_view selector = parts[0];
  const unsigned pick = selector.empty() ? 0 : static_cast<std::uint8_t>(selector[0]);
  const unsigned rest = pick / 4;
  switch (pick % 4) {
    case 0:
    case 1:
      mode = table[pick % 4].word;
      break;
    case 2:
      mode = std::string(selector.substr(1, 300));
      break;
    default:
      mode = rest % 2 == 0 ? std::string(table[0].word) + "   "
                           : table[2 + (rest / 2) % (table.size() - 2)].word;
      break;
  }
  std::vector<std::string> args;
  args.reserve(nparts);
  args.push_back(std::move(mode));
  for (std::size_t b = 1; b < nparts; ++b) {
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

// A crash is written where the fuzzer was told, even while an input runs in
// the private directory: the artifact paths are made absolute before
// libFuzzer reads its flags, and the default ("./") becomes the directory
// it was started in.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  char buf[PATH_MAX];
  if (::getcwd(buf, sizeof buf) == nullptr) return 0;
  const std::string cwd = buf;
  static std::vector<std::string> text;
  bool prefix = false;
  for (int i = 0; i < *argc; ++i) {
    std::string a = (*argv)[i];
    for (const char* flag : {"-artifact_prefix=", "-exact_artifact_path="}) {
      const std::size_t n = std::strlen(flag);
      if (a.compare(0, n, flag) == 0) {
        a = flag + wffuzz::absolute_path(cwd, a.substr(n));
        prefix = prefix || flag[1] == 'a';
      }
    }
    text.push_back(a);
  }
  if (!prefix) text.push_back("-artifact_prefix=" + cwd + "/");
  static std::vector<char*> args;
  for (std::string& a : text) args.push_back(a.data());
  args.push_back(nullptr);
  *argc = static_cast<int>(text.size());
  *argv = args.data();
  return 0;
}
