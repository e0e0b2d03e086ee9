// wfmerge_bench: whole merges against the I/O limit of the same job.
//   wfmerge_bench WFMERGE WFMERGE_GEN [CASE ...]
//   wfmerge_bench --limit|--limit-sync OUTPUT BYTES SAMPLE BLOCK ...
// For each case (all of them, or those named) it generates the block files,
// then runs, in alternation, the merge and the "limit", BENCH_PAIRS times
// (default 7; the scaling row's cases 11; the doubled cases, which show
// memory, and the long-record and descriptor cases 3; BENCH_PAIRS caps
// those). The limit is what
// the merge must do at the least: read every block file once, write the
// output's bytes into a new file (BYTES bytes, repeating the first 128 KiB
// of SAMPLE, a copy of the merged file) and rename it over the one its
// previous run left, as the merge replaces its own. Every timed command
// starts after a sync, so that neither pays for the other's write-back,
// and with the files that the runs replace out of the page cache.
// It prints the fastest and the median wall time of each side and their
// ratios, the median processor times (user + system, which the disk's own
// speed does not blur) and their ratio, the merge's peak resident memory
// beside the dense size of the merged matrices, and the wall time per
// output record. A case may run the merge under a limit on open files, or
// with --sync, whose limit then syncs its file and directory as well. With
// WFMERGE_STATIC set to a static build of the program, the large case runs
// it too, in the same alternation, on a row of its own.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Measured {
  double seconds;
  double cpu_seconds;  // user + system
  long max_rss_kb;
};

// Drops the file's pages from the page cache (they are clean after a
// sync); a file that is not there is let be.
void evict(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return;
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

Measured run(const std::vector<std::string>& args, const std::string& dir, int open_files = 0,
             const std::vector<std::string>& uncached = {}) {
  // Each timed command starts with the disk idle: what an earlier command
  // left to write back is flushed first, outside the timing. The files
  // that the runs replace are dropped from the page cache: otherwise the
  // old merged files of both sides, besides the blocks and the new file,
  // outgrow the memory of the larger cases, and each run pays the kernel
  // for reclaiming pages as it writes.
  ::sync();
  for (const std::string& path : uncached) evict(path);
  std::fflush(stdout);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    if (open_files > 0) {
      const rlimit rl{static_cast<rlim_t>(open_files), static_cast<rlim_t>(open_files)};
      if (::setrlimit(RLIMIT_NOFILE, &rl) != 0) ::_exit(127);
    }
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
    std::fprintf(stderr, "command failed: %s %s\n", args[0].c_str(),
                 args.size() > 1 ? args[1].c_str() : "");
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
double fastest(const std::vector<double>& v) {
  return *std::min_element(v.begin(), v.end());
}

void fail(const char* what, const std::string& name) {
  std::perror((std::string(what) + " " + name).c_str());
  std::exit(1);
}

// The limit's reading: every block once, then the sample, whose bytes
// `buf` then holds for the writing.
void read_blocks(std::vector<char>& buf, char** blocks, int count, const char* sample) {
  for (int i = 0; i < count; ++i) {
    const int fd = ::open(blocks[i], O_RDONLY);
    if (fd < 0) fail("open", blocks[i]);
    while (::read(fd, buf.data(), buf.size()) > 0) {
    }
    ::close(fd);
  }
  const int fd = ::open(sample, O_RDONLY);
  if (fd < 0 || ::read(fd, buf.data(), buf.size()) <= 0) fail("read", sample);
  ::close(fd);
}

// The limit's writing: `bytes` bytes of `buf` to a new file renamed over
// `output`; with `sync`, the file synced before the rename and the
// directory after it.
void write_replacing(const std::string& output, std::uint64_t bytes, const std::vector<char>& buf,
                     bool sync) {
  const std::string temp = output + ".limit-new";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) fail("create", temp);
  for (std::uint64_t left = bytes; left > 0;) {
    const std::size_t now = static_cast<std::size_t>(std::min<std::uint64_t>(left, buf.size()));
    if (::write(fd, buf.data(), now) != static_cast<ssize_t>(now)) fail("write", temp);
    left -= now;
  }
  if (sync && ::fsync(fd) != 0) fail("sync", temp);
  if (::close(fd) != 0 || ::rename(temp.c_str(), output.c_str()) != 0) fail("replace", output);
  if (sync) {
    const int here = ::open(".", O_RDONLY | O_DIRECTORY);
    if (here < 0 || ::fsync(here) != 0) fail("sync", ".");
    ::close(here);
  }
}

// The limit: read the blocks once, write BYTES bytes to a new file and
// rename it over OUTPUT; with --limit-sync, sync the file before the rename
// and the directory after it.
int limit(int argc, char** argv) {
  std::vector<char> buf(std::size_t{1} << 17);
  read_blocks(buf, argv + 5, argc - 5, argv[4]);
  write_replacing(argv[2], static_cast<std::uint64_t>(std::strtoull(argv[3], nullptr, 10)), buf,
                  std::strcmp(argv[1], "--limit-sync") == 0);
  return 0;
}

// The limit of a block set: read the blocks once, write each output's
// BYTES to a new file renamed over it.
//   wfmerge_bench --limit-set N OUTPUT BYTES ... SAMPLE BLOCK ...
int limit_set(int argc, char** argv) {
  const int n = std::atoi(argv[2]);
  if (argc < 4 + 2 * n) return 2;
  std::vector<char> buf(std::size_t{1} << 17);
  read_blocks(buf, argv + 4 + 2 * n, argc - 4 - 2 * n, argv[3 + 2 * n]);
  for (int k = 0; k < n; ++k)
    write_replacing(argv[3 + 2 * k],
                    static_cast<std::uint64_t>(std::strtoull(argv[4 + 2 * k], nullptr, 10)), buf,
                    false);
  return 0;
}

struct Case {
  const char* name;
  bool centres;
  int nkpt;                  // mode U
  std::vector<int> bands;    // mode U: per block; centres: centres, atoms, blocks
  int pairs;                 // 0: BENCH_PAIRS
  int header_bytes = 0;      // mode U: each block's header record made this long
  int element_tail = 0;      // mode U: blanks added to the end of each block's last record
  int open_files = 0;        // the merge's limit on open files; 0 leaves it alone
  bool sync = false;         // the merge with --sync, against a limit that syncs
  bool with_static = false;  // the static build beside, in the same pairs
  bool sequential = false;   // the merge on its sequential pass (WFMERGE_SEQUENTIAL=1)
  bool dis = false;          // mode U_dis: each block has bands * 4 / 5 WFs
  bool hr = false;           // mode hr: `bands` are the blocks' WFs, `nkpt` the R vectors
  int wfs = -1;              // mode U_dis: each block's WFs (-1: 4/5 of its bands)
  bool wsvec = false;        // mode wsvec: as mode hr
};

// A case's medians, for the comparisons printed after the table.
struct Summary {
  double bytes = 0, wall = 0, cpu = 0, limit_wall = 0, limit_cpu = 0;
};

struct Side {
  std::vector<double> wall, cpu;
  long rss = 0;
  void add(const Measured& m) {
    wall.push_back(m.seconds);
    cpu.push_back(m.cpu_seconds);
    rss = std::max(rss, m.max_rss_kb);
  }
};

// Makes the header record (the first) of the block file `path` a single
// word of `header` characters, and adds `tail` blanks to its last record.
void lengthen_records(const std::string& path, int header, int tail) {
  std::string text;
  {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) fail("open", path);
    char buf[65536];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    std::fclose(f);
  }
  if (header > 0)
    text.replace(0, text.find('\n'), std::string(static_cast<std::size_t>(header), 'h'));
  if (tail > 0) text.insert(text.size() - 1, std::string(static_cast<std::size_t>(tail), ' '));
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || std::fwrite(text.data(), 1, text.size(), f) != text.size())
    fail("write", path);
  std::fclose(f);
}

// After the table: the scaling row (the large case's time per gigabyte of
// output at 1, 2 and 4 times its k-points, whose processor time per
// gigabyte should not move by more than 20%) and the cost of 10000 blocks
// against 3000 (at most 3.4 times), from the medians of the cases run.
void compare(const std::map<std::string, Summary>& done) {
  const char* const scaling[] = {"large", "large-2k", "large-4k"};
  bool header = false;
  double low = 0, high = 0;
  for (const char* name : scaling) {
    const auto it = done.find(name);
    if (it == done.end()) continue;
    const Summary& m = it->second;
    const double gb = m.bytes / 1e9;
    if (!header) {
      std::printf("\nscaling: seconds per GB of output, medians\n");
      std::printf("%-10s %8s | %7s %7s %5s | %7s %7s %5s\n", "case", "out GB", "merge", "limit",
                  "ratio", "merge", "limit", "ratio");
      std::printf("%-10s %8s | %21s | %21s\n", "", "", "wall s/GB", "cpu s/GB");
      header = true;
    }
    std::printf("%-10s %8.2f | %7.3f %7.3f %5.2f | %7.3f %7.3f %5.2f\n", name, gb, m.wall / gb,
                m.limit_wall / gb, m.wall / m.limit_wall, m.cpu / gb, m.limit_cpu / gb,
                m.cpu / m.limit_cpu);
    const double per_gb = m.cpu / gb;
    low = low == 0 ? per_gb : std::min(low, per_gb);
    high = std::max(high, per_gb);
  }
  if (header && low > 0)
    std::printf("processor time per GB, most against least: %.2f (goal: at most 1.20)\n",
                high / low);
  const auto few = done.find("3k-empty"), many = done.find("10k-empty");
  if (few != done.end() && many != done.end())
    std::printf(
        "\n10000 empty blocks against 3000, medians: wall %.2fx, cpu %.2fx (goal: at most "
        "3.40x)\n",
        many->second.wall / few->second.wall, many->second.cpu / few->second.cpu);
}

}  // namespace

// Mode all on a realistic block set: 3 blocks of 100 WFs, disentangled
// from 140 bands, at 216 k-points and 400 R vectors, every kind, against
// the I/O limit of the whole set. Its row is printed as the others are.
void set_case(const std::string& self, const std::string& wfmerge, const std::string& gen,
              int pairs) {
  std::string tmpl = (fs::temp_directory_path() / "wfmerge-bench-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) std::exit(1);
  const std::string dir = tmpl;
  ::unsetenv("WFMERGE_SEQUENTIAL");
  run({gen, "set", "20261216", "216", "400", "100", "140", "8", "3"}, dir);
  const std::vector<std::string> merge_args = {wfmerge, "all", "occ_1", "occ_2", "occ_3"};
  run(merge_args, dir);
  const std::vector<std::string> kinds = {"_u.mat", "_u_dis.mat", "_centres.xyz", "_hr.dat",
                                          "_wsvec.dat"};
  std::vector<std::string> limit_args = {self, "--limit-set", std::to_string(kinds.size())};
  std::vector<std::string> replaced, blocks;
  std::uintmax_t bytes = 0;
  for (const std::string& kind : kinds) {
    const std::string output = "wann" + kind, limit_output = "limit" + kind;
    const std::uintmax_t size = fs::file_size(fs::path(dir) / output);
    bytes += size;
    fs::copy_file(fs::path(dir) / output, fs::path(dir) / limit_output);
    limit_args.insert(limit_args.end(), {limit_output, std::to_string(size)});
    replaced.insert(replaced.end(), {dir + "/" + output, dir + "/" + limit_output});
    for (int b = 1; b <= 3; ++b) blocks.push_back("occ_" + std::to_string(b) + "/wann" + kind);
  }
  fs::copy_file(fs::path(dir) / "wann_u.mat", fs::path(dir) / "sample");
  limit_args.push_back("sample");
  limit_args.insert(limit_args.end(), blocks.begin(), blocks.end());
  Side merge, lim;
  for (int p = 0; p < pairs; ++p) {
    merge.add(run(merge_args, dir, 0, replaced));
    lim.add(run(limit_args, dir, 0, replaced));
  }
  const double mf = fastest(merge.wall), lf = fastest(lim.wall);
  const double mm = median(merge.wall), lm = median(lim.wall);
  const double mc = median(merge.cpu), lc = median(lim.cpu);
  std::printf(
      "%-10s %8.1f %6d | %7.3f %7.3f %5.2f | %7.3f %7.3f %5.2f | %6.2f %6.2f %5.2f | %7.1f\n",
      "all-3set", static_cast<double>(bytes) / 1e6, pairs, mf, lf, mf / lf, mm, lm, mm / lm, mc, lc,
      mc / lc, merge.rss / 1024.0);
  std::fflush(stdout);
  fs::remove_all(dir);
}

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "--limit-set") == 0) return limit_set(argc, argv);
  if (argc >= 5 && std::strncmp(argv[1], "--limit", 7) == 0) return limit(argc, argv);
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: wfmerge_bench WFMERGE WFMERGE_GEN [CASE ...]\n"
                 "       wfmerge_bench --limit|--limit-sync OUTPUT BYTES SAMPLE BLOCK ...\n");
    return 2;
  }
  const std::string self = fs::canonical("/proc/self/exe");
  const std::string wfmerge = fs::absolute(argv[1]);
  const std::string gen = fs::absolute(argv[2]);
  const char* static_env = std::getenv("WFMERGE_STATIC");
  const std::string static_binary =
      static_env != nullptr && *static_env != '\0' ? fs::absolute(static_env).string() : "";
  // BENCH_PAIRS sets the pairs of every case, and caps those of a case that
  // has its own number.
  const char* const pairs_env = std::getenv("BENCH_PAIRS");
  const int default_pairs = pairs_env != nullptr ? std::atoi(pairs_env) : 7;
  const std::vector<int> b125(8, 125), b250(8, 250);
  const std::vector<Case> cases = {
      {"medium", false, 20, {100, 100, 100, 100}, 0},
      // The scaling row's cases run 11 pairs: their processor times, whose
      // system part swings with the state of the page cache, are compared.
      {"large", false, 50, b125, 11, 0, 0, 0, false, true},
      // The cost of --sync: the same merge, its file and directory synced.
      {"large-sync", false, 50, b125, 0, 0, 0, 0, true},
      // With large: the scaling row, at 1, 2 and 4 times its k-points.
      {"large-2k", false, 100, b125, 11},
      {"large-4k", false, 200, b125, 11},
      {"large-2b", false, 50, b250, 3},  // bands doubled
      {"centres", true, 0, {300000, 50000, 4}, 0},
      // Costs per block: many small blocks. The empty ones bring almost no
      // bytes, so that 10000 of them show whether a block's cost grows
      // with the number of blocks.
      {"3k-blocks", false, 1, std::vector<int>(3000, 1), 0},
      {"3k-empty", false, 1, std::vector<int>(3000, 0), 0},
      {"10k-empty", false, 1, std::vector<int>(10000, 0), 0},
      // Memory that does not grow with the blocks: 20000 empty blocks held
      // open at once within 16 MB of peak RSS.
      {"20k-empty", false, 1, std::vector<int>(20000, 0), 3},
      // The same on the sequential pass, whose memory must not grow with
      // the blocks either.
      {"20k-seq", false, 1, std::vector<int>(20000, 0), 3, 0, 0, 0, false, false, true},
      // The same blocks at 500 k-points, each read in turn at every k-point,
      // on both paths: neither memory grows with blocks times k-points.
      {"20k-500k", false, 500, std::vector<int>(20000, 0), 1},
      {"20k500-seq", false, 500, std::vector<int>(20000, 0), 1, 0, 0, 0, false, false, true},
      {"1MB-heads", false, 1, std::vector<int>(400, 1), 3, 1 << 20},
      {"1MB-elems", false, 1, std::vector<int>(400, 1), 3, 0, 1000000},
      // More blocks than descriptors: they share a pool.
      {"300-fd16", false, 10, std::vector<int>(300, 2), 3, 0, 0, 16},
      // Mode U_dis, medium's and large's blocks with 4/5 as many WFs as bands.
      {"dis-medium", false, 20, {100, 100, 100, 100}, 0, 0, 0, 0, false, false, false, true},
      {"dis-large", false, 50, b125, 0, 0, 0, 0, false, false, false, true},
      {"dis-2k", false, 100, b125, 0, 0, 0, 0, false, false, false, true},
      // Mode hr: 4 blocks of 50 WFs at 500 R vectors, about 1 GB of output,
      // three quarters of it zeros between the blocks.
      {"hr-4x50", false, 500, {50, 50, 50, 50}, 0, 0, 0, 0, false, false, false, false, true},
      // Few WFs at many R vectors: the streamed pass writes R vector after R
      // vector in batches, against the sequential pass; 2e6 R vectors in 8 MB.
      {"hr-1x1M", false, 1000000, {1}, 3, 0, 0, 0, false, false, false, false, true},
      {"hr-1x1M-seq", false, 1000000, {1}, 3, 0, 0, 0, false, false, true, false, true},
      {"hr-1x2M", false, 2000000, {1}, 3, 0, 0, 0, false, false, false, false, true},
      // Mode U_dis: 20000 empty blocks at 50 k-points, read ahead rather
      // than at every k-point, against the sequential pass; and 6 blocks of
      // 60 bands and 40 WFs at 216 k-points (580 MB), with mode U on a shape
      // of the same size.
      {"dis-20k-empty", false, 50, std::vector<int>(20000, 0), 3, 0, 0, 0, false, false, false,
       true, false, 0},
      {"dis-20k-seq", false, 50, std::vector<int>(20000, 0), 3, 0, 0, 0, false, false, true, true,
       false, 0},
      {"dis-6x60", false, 216, std::vector<int>(6, 60), 0, 0, 0, 0, false, false, false, true,
       false, 40},
      {"u-6x49", false, 216, std::vector<int>(6, 49), 0},
      // Mode wsvec: 4 blocks of 50 WFs at 400 R vectors, each block read
      // once by a pass 1 that writes the merged file; against the sequential
      // pass.
      {"wsvec-4x50",
       false,
       400,
       {50, 50, 50, 50},
       0,
       0,
       0,
       0,
       false,
       false,
       false,
       false,
       false,
       -1,
       true},
      {"wsvec-seq",
       false,
       400,
       {50, 50, 50, 50},
       3,
       0,
       0,
       0,
       false,
       false,
       true,
       false,
       false,
       -1,
       true},
  };
  std::vector<std::string> wanted(argv + 3, argv + argc);
  std::map<std::string, Summary> done;
  std::printf("%-10s %8s %6s | %7s %7s %5s | %7s %7s %5s | %6s %6s %5s | %7s %7s %8s\n", "case",
              "out MB", "pairs", "merge", "limit", "ratio", "merge", "limit", "ratio", "merge",
              "limit", "ratio", "RSS MB", "dense", "ns/rec");
  std::printf("%-10s %8s %6s | %21s | %21s | %19s |\n", "", "", "", "wall s, fastest",
              "wall s, median", "cpu s, median");
  for (const Case& c : cases) {
    if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), c.name) == wanted.end())
      continue;
    std::string tmpl = (fs::temp_directory_path() / "wfmerge-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) return 1;
    const std::string dir = tmpl;
    if (c.sequential)
      ::setenv("WFMERGE_SEQUENTIAL", "1", 1);
    else
      ::unsetenv("WFMERGE_SEQUENTIAL");
    std::vector<std::string> merge_args = {wfmerge, c.centres ? "centres"
                                                    : c.dis   ? "U_dis"
                                                    : c.hr    ? "hr"
                                                    : c.wsvec ? "wsvec"
                                                              : "U"};
    if (c.sync) merge_args.insert(merge_args.begin() + 1, "--sync");
    const std::size_t first_block = merge_args.size();
    std::vector<std::string> gen_args;
    double n = 0, columns = 0;  // mode U: the merged matrices' rows and columns
    int blocks = 0;
    if (c.centres) {
      blocks = c.bands[2];
      gen_args = {gen,
                  "xyz",
                  "20261216",
                  std::to_string(c.bands[0]),
                  std::to_string(c.bands[1]),
                  std::to_string(blocks)};
    } else if (c.hr || c.wsvec) {
      blocks = static_cast<int>(c.bands.size());
      gen_args = {gen, c.hr ? "hr" : "wsvec", "20261216", std::to_string(c.nkpt)};
      for (int b : c.bands) {
        gen_args.push_back(std::to_string(b));
        n += b;
      }
      columns = n;
    } else {
      blocks = static_cast<int>(c.bands.size());
      gen_args = {gen, "20261216", std::to_string(c.nkpt)};
      if (c.dis) gen_args.insert(gen_args.begin() + 1, "dis");
      for (int b : c.bands) {
        const int wfs = c.wfs >= 0 ? c.wfs : b * 4 / 5;
        gen_args.push_back(std::to_string(b) + (c.dis ? ":" + std::to_string(wfs) : ""));
        n += b;
        columns += c.dis ? wfs : b;
      }
    }
    for (int b = 1; b <= blocks; ++b)
      merge_args.push_back("block" + std::to_string(b) +
                           (c.centres ? ".xyz"
                            : c.hr    ? ".dat"
                            : c.wsvec ? "_wsvec.dat"
                                      : ".mat"));
    run(gen_args, dir);
    if (c.header_bytes > 0 || c.element_tail > 0)
      for (int b = 1; b <= blocks; ++b)
        lengthen_records(dir + "/block" + std::to_string(b) + ".mat", c.header_bytes,
                         c.element_tail);
    // A first merge leaves the file that every timed run replaces.
    run(merge_args, dir, c.open_files);
    const std::string output = c.centres ? "wann_centres.xyz"
                               : c.dis   ? "wann_u_dis.mat"
                               : c.hr    ? "wann_hr.dat"
                               : c.wsvec ? "wann_wsvec.dat"
                                         : "wann_u.mat";
    const std::uintmax_t bytes = fs::file_size(fs::path(dir) / output);
    fs::copy_file(fs::path(dir) / output, fs::path(dir) / "sample");
    fs::copy_file(fs::path(dir) / output, fs::path(dir) / "limit.out");
    std::vector<std::string> limit_args = {self, c.sync ? "--limit-sync" : "--limit", "limit.out",
                                           std::to_string(bytes), "sample"};
    limit_args.insert(limit_args.end(), merge_args.begin() + static_cast<long>(first_block),
                      merge_args.end());

    const int pairs = c.pairs <= 0           ? default_pairs
                      : pairs_env != nullptr ? std::min(c.pairs, default_pairs)
                                             : c.pairs;
    const std::vector<std::string> replaced = {dir + "/" + output, dir + "/limit.out"};
    std::vector<std::string> static_args = merge_args;
    static_args[0] = static_binary;
    const bool with_static = c.with_static && !static_binary.empty();
    Side merge, statics, lim;
    for (int p = 0; p < pairs; ++p) {
      // The second of two merges in a row pays for dropping the first one's
      // fresh file: the static and the dynamic build take turns at it.
      if (with_static && p % 2 == 1) statics.add(run(static_args, dir, c.open_files, replaced));
      merge.add(run(merge_args, dir, c.open_files, replaced));
      if (with_static && p % 2 == 0) statics.add(run(static_args, dir, c.open_files, replaced));
      lim.add(run(limit_args, dir, 0, replaced));
    }
    const double records = c.centres ? 2.0 + blocks * static_cast<double>(c.bands[0]) + c.bands[1]
                           : c.hr    ? 3.0 + c.nkpt / 15.0 + c.nkpt * n * n
                           : c.wsvec ? 1.0 + 3.0 * c.nkpt * n * n
                                     : 2.0 + c.nkpt * (2.0 + n * columns);
    const double dense_mb = c.centres ? 24.0 * (blocks * c.bands[0] + c.bands[1]) / 1e6
                                      : 16.0 * n * columns * c.nkpt / 1e6;
    const auto row = [&](const std::string& name, const Side& m) {
      const double mf = fastest(m.wall), lf = fastest(lim.wall);
      const double mm = median(m.wall), lm = median(lim.wall);
      const double mc = median(m.cpu), lc = median(lim.cpu);
      std::printf(
          "%-10s %8.1f %6d | %7.3f %7.3f %5.2f | %7.3f %7.3f %5.2f | %6.2f %6.2f %5.2f | %7.1f "
          "%7.0f %8.1f\n",
          name.c_str(), static_cast<double>(bytes) / 1e6, pairs, mf, lf, mf / lf, mm, lm, mm / lm,
          mc, lc, mc / lc, m.rss / 1024.0, dense_mb, mf * 1e9 / records);
    };
    row(c.name, merge);
    done[c.name] = {static_cast<double>(bytes), median(merge.wall), median(merge.cpu),
                    median(lim.wall), median(lim.cpu)};
    if (with_static) row(std::string(c.name) + "-static", statics);
    std::fflush(stdout);
    fs::remove_all(dir);
  }
  if (wanted.empty() || std::find(wanted.begin(), wanted.end(), "all-3set") != wanted.end())
    set_case(self, wfmerge, gen, pairs_env != nullptr ? std::min(3, default_pairs) : 3);
  compare(done);
  return 0;
}
