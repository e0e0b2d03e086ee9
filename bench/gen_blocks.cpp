// wfmerge_gen: writes unitary-matrix block files for benchmarks and tests.
//   wfmerge_gen SEED NKPT NBND1 [NBND2 ...]
// writes block1.mat, block2.mat, ... into the current directory.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "generator.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: wfmerge_gen SEED NKPT NBND1 [NBND2 ...]\n");
    return 2;
  }
  const auto seed = std::strtoull(argv[1], nullptr, 10);
  const auto nkpt = static_cast<std::int32_t>(std::atoi(argv[2]));
  for (int b = 3; b < argc; ++b) {
    const auto nbnd = static_cast<std::int32_t>(std::atoi(argv[b]));
    wfbench::write_block("block" + std::to_string(b - 2) + ".mat",
                         wfbench::make_block(seed, b - 2, nbnd, nkpt));
  }
  return 0;
}
