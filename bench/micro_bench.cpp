// Micro-benchmarks of the record layer's hot paths.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "base/fatal.h"
#include "centres/internal.h"
#include "centres/site_record.h"
#include "files/input_file.h"
#include "files/output_file.h"
#include "records/edit_pattern.h"
#include "records/free_format.h"
#include "text/decimal.h"
#include "text/fixed_format.h"

namespace {

using namespace wfmerge;

// Built on the first call and shared from then on, so later iterations don't pay for building the
// pattern. It edits two reals per record, the second with its plus sign shown, which is why the
// record counts below are half the counts of reals.
const EditPattern& element_pattern() {
  static const EditPattern p = EditPattern::constant("(f15.10,sp,f15.10)");
  return p;
}

// The fixed seed gives every benchmark the same values on every run, so timings compare. The
// length, 4096, is a power of two because callers wrap their index with `& 4095`; changing it
// means changing those masks.
std::vector<double> random_values(double range) {
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> u(-range, range);
  std::vector<double> v(4096);
  for (auto& x : v) x = u(rng);
  return v;
}

// Cycles through the values while the last argument alternates: i = 4097 takes values[1] with
// true. `out` must hold w characters, and the widest case here takes 15 of its 16.
void BM_FormatFixed(benchmark::State& state, int w, int d, double range) {
  const auto values = random_values(range);
  char out[16];
  std::size_t i = 0;
  for (auto _ : state) {
    format_fixed(out, w, d, values[i & 4095], (i & 1) != 0);
    ++i;
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_FormatFixed, F15_10_unit, 15, 10, 1.0);
BENCHMARK_CAPTURE(BM_FormatFixed, F15_10_hundred, 15, 10, 100.0);
BENCHMARK_CAPTURE(BM_FormatFixed, F14_8_unit, 14, 8, 1.0);
BENCHMARK_CAPTURE(BM_FormatFixed, F14_8_hundred, 14, 8, 100.0);

// The fields are formatted before the loop, so only parsing is timed. Each is cut to exactly 15
// characters, and parsed with the same 10 decimals it was written with.
void BM_ParseField(benchmark::State& state) {
  const auto values = random_values(1.0);
  std::vector<std::string> fields;
  for (double x : values) {
    char f[16] = {};
    format_fixed(f, 15, 10, x, true);
    fields.emplace_back(f, 15);
  }
  std::size_t i = 0;
  double x = 0;
  for (auto _ : state) {
    parse_field(fields[i++ & 4095], 10, x);
    benchmark::DoNotOptimize(x);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseField);

// Runs in a scratch directory, in memory where the system offers one.
struct Scratch {
  // The current directory belongs to the whole process, so benchmarks using this must not run on
  // several threads. The old path is saved before the change, for the destructor to return to.
  Scratch() {
    previous = std::filesystem::current_path();
    const std::filesystem::path base =
        std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
    std::string tmpl = (base / "wfmerge-micro-XXXXXX").string();
    // mkdtemp replaces the X's in place, hence the writable string.
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    dir = tmpl;
    std::filesystem::current_path(dir);
  }
  // Leaves the directory before deleting it, so that the process never stands in a removed one.
  ~Scratch() {
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(dir);
  }
  std::filesystem::path previous, dir;
};

// One zero element record, as most records of a merged file are.
void BM_ZeroElementRecords(benchmark::State& state) {
  Scratch scratch;
  constexpr std::int64_t kRecords = 1 << 20;
  WriteList zeros;
  // The two halves fill a first record that is not zero; the 2 * kRecords zeros then make kRecords
  // records. The item count leaves out that first one.
  zeros.real(0.5).real(0.5).repeat(0.0, 2 * kRecords);
  for (auto _ : state) {
    OutputFile out("out.mat", Where{"bench", 1});
    write_edited(out, element_pattern(), zeros, Where{"bench", 2});
    out.commit(Where{"bench", 3});
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_ZeroElementRecords)->Unit(benchmark::kMillisecond);

// Element records of data, formatted one by one.
void BM_DataElementRecords(benchmark::State& state) {
  Scratch scratch;
  const auto values = random_values(1.0);
  WriteList list;
  // 64 * 4096 reals at two per record give the 64 * 2048 records counted below.
  for (int k = 0; k < 64; ++k) list.reals(values.data(), 4096);
  for (auto _ : state) {
    OutputFile out("out.mat", Where{"bench", 1});
    write_edited(out, element_pattern(), list, Where{"bench", 2});
    out.commit(Where{"bench", 3});
  }
  state.SetItemsProcessed(state.iterations() * 64 * 2048);
}
BENCHMARK(BM_DataElementRecords)->Unit(benchmark::kMillisecond);

// A free-format counts record, as every block file's second record.
void BM_FreeCountsRecord(benchmark::State& state) {
  Scratch scratch;
  constexpr int kRecords = 100000;
  {
    std::FILE* f = std::fopen("counts.txt", "w");
    for (int i = 0; i < kRecords; ++i) std::fputs("          50         125         125\n", f);
    std::fclose(f);
  }
  std::int32_t a = 0, b = 0;
  for (auto _ : state) {
    // Reopened in each iteration so that reading starts at the first record again; the inner loop
    // then takes exactly the records written above.
    InputFile in("counts.txt", Where{"bench", 1});
    for (int i = 0; i < kRecords; ++i)
      read_free(in, {FreeTarget::integer(&a), FreeTarget::integer(&b), FreeTarget::integer(&b)},
                Where{"bench", 2});
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_FreeCountsRecord)->Unit(benchmark::kMillisecond);

// Centre records in the writer's layout, made into the merged file's
// records many at a time, in memory.
void BM_CentreRecords(benchmark::State& state, simd::Width width) {
  if (!simd::available(width)) {
    state.SkipWithError("not on this processor");
    return;
  }
  const auto values = random_values(20.0);
  std::string text(16, ' ');  // what the buffer holds before the records
  char line[64];
  // Three values per record: 4096 values make 1365 records and the last value is left over.
  for (std::size_t i = 0; i + 3 <= values.size(); i += 3) {
    std::snprintf(line, sizeof line, "X%15.8f%15.8f%15.8f\n", values[i], values[i + 1],
                  values[i + 2]);
    text += line;
  }
  const std::string_view records = std::string_view(text).substr(16);
  std::vector<char> out(2 * text.size() + 64);
  std::size_t made = 0;
  for (auto _ : state) {
    std::string_view left = records;
    std::size_t lead = 16, at = 0;
    for (;;) {
      // One call may take only part of the text, so the loop repeats until a call makes no record.
      const centres::CentreRun run = centres::copy_centre_records(
          centres::centre_pattern(), left, lead, out.data() + at, out.size() - at, SIZE_MAX, width);
      if (run.records == 0) break;
      made += run.records;
      left.remove_prefix(run.in_bytes);
      // `lead` stays the number of bytes of `text` before `left`: 16 at first, 63 after one record
      // of 47 bytes. It must advance together with `left`, while `at` follows the output's own
      // length.
      lead += run.in_bytes;
      at += run.out_bytes;
    }
    benchmark::DoNotOptimize(out.data());
  }
  // Counts the records really made, not iterations times the input's records, so a pass that ends
  // early does not inflate the rate.
  state.SetItemsProcessed(static_cast<std::int64_t>(made));
}
BENCHMARK_CAPTURE(BM_CentreRecords, scalar, simd::Width::Scalar);
BENCHMARK_CAPTURE(BM_CentreRecords, bytes16, simd::Width::Bytes16);
BENCHMARK_CAPTURE(BM_CentreRecords, bytes32, simd::Width::Bytes32);

}  // namespace

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
