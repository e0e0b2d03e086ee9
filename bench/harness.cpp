// wfmerge_bench: whole merges against the speed of the disk.
//   wfmerge_bench WFMERGE WFMERGE_GEN
// For each case it generates the block files, then runs, in alternation, the
// merge and the "limit" (reading every block file once and copying a file of
// the output's size), BENCH_PAIRS times (default 5), and prints the medians,
// their ratio, the same for processor time (user + system, which the disk's
// own speed does not blur), the merge's peak resident memory beside the
// dense size of the merged matrices, and the wall time per output record.
// Both sides replace a file of the output's size left by their previous run,
// as a user's repeated merge does; the cost of freeing the old file's blocks
// is part of both. Every timed command starts after a sync, so that neither
// pays for the other's write-back.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Measured {
  double seconds;
  double cpu_seconds;  // user + system
  long max_rss_kb;
};

Measured run(const std::vector<std::string>& args, const std::string& dir) {
  // Each timed command starts with the disk idle: what an earlier command
  // left to write back is flushed first, outside the timing.
  ::sync();
  std::fflush(stdout);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    std::FILE* null = std::freopen("/dev/null", "w", stdout);
    (void)null;
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  struct rusage ru {};
  ::wait4(pid, &status, 0, &ru);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "command failed: %s\n", args[0].c_str());
    std::exit(1);
  }
  const double cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                     static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  return {s, cpu, ru.ru_maxrss};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Case {
  const char* name;
  int nkpt;
  std::vector<int> bands;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: wfmerge_bench WFMERGE WFMERGE_GEN\n");
    return 2;
  }
  const std::string wfmerge = fs::absolute(argv[1]);
  const std::string gen = fs::absolute(argv[2]);
  const int pairs = std::getenv("BENCH_PAIRS") ? std::atoi(std::getenv("BENCH_PAIRS")) : 5;
  const std::vector<Case> cases = {{"medium", 20, {100, 100, 100, 100}},
                                   {"large", 50, {125, 125, 125, 125, 125, 125, 125, 125}}};
  std::printf("%-7s %8s %8s %8s %6s %10s %10s %9s %11s %9s %9s\n", "case", "records", "merge s",
              "limit s", "ratio", "merge cpu", "limit cpu", "cpu ratio", "peak RSS MB", "dense MB",
              "ns/record");
  for (const Case& c : cases) {
    std::string tmpl = (fs::temp_directory_path() / "wfmerge-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) return 1;
    const std::string dir = tmpl;
    std::vector<std::string> gen_args = {gen, "20261216", std::to_string(c.nkpt)};
    std::vector<std::string> merge_args = {wfmerge, "U"};
    std::string cat = "cat";
    long n = 0;
    for (std::size_t b = 0; b < c.bands.size(); ++b) {
      gen_args.push_back(std::to_string(c.bands[b]));
      merge_args.push_back("block" + std::to_string(b + 1) + ".mat");
      cat += " " + merge_args.back();
      n += c.bands[b];
    }
    run(gen_args, dir);
    const std::vector<std::string> limit = {"sh", "-c",
                                            cat + " > /dev/null && cp wann_u.mat copy.mat"};
    std::vector<double> merge_s, limit_s, merge_cpu, limit_cpu;
    long rss = 0;
    for (int p = 0; p < pairs; ++p) {
      const Measured m = run(merge_args, dir);
      merge_s.push_back(m.seconds);
      merge_cpu.push_back(m.cpu_seconds);
      rss = std::max(rss, m.max_rss_kb);
      const Measured l = run(limit, dir);
      limit_s.push_back(l.seconds);
      limit_cpu.push_back(l.cpu_seconds);
    }
    const double records = 2.0 + c.nkpt * (2.0 + static_cast<double>(n) * n);
    const double dense_mb = 16.0 * n * n * c.nkpt / 1e6;
    const double ms = median(merge_s), ls = median(limit_s);
    const double mc = median(merge_cpu), lc = median(limit_cpu);
    std::printf("%-7s %8.2e %8.3f %8.3f %6.2f %10.3f %10.3f %9.2f %11.1f %9.1f %9.1f\n", c.name,
                records, ms, ls, ms / ls, mc, lc, mc / lc, rss / 1024.0, dense_mb,
                ms * 1e9 / records);
    std::fflush(stdout);
    fs::remove_all(dir);
  }
  return 0;
}
