// wfmerge_gen: writes block files for benchmarks and tests.
//   wfmerge_gen SEED NKPT NBND1 [NBND2 ...]
//     unitary-matrix blocks block1.mat, block2.mat, ...
//   wfmerge_gen dis SEED NKPT NBND1:NWANN1 [NBND2:NWANN2 ...]
//     disentanglement blocks block1.mat, block2.mat, ... (NWANN <= NBND)
//   wfmerge_gen hr SEED NRPTS NW1 [NW2 ...]
//     real-space Hamiltonian blocks block1.dat, block2.dat, ...
//   wfmerge_gen wsvec SEED NRPTS NW1 [NW2 ...]
//     the shift files beside them, block1_wsvec.dat, block2_wsvec.dat, ...
//   wfmerge_gen set SEED NKPT NRPTS NW NBND NATOMS NBLOCKS
//     a block set, occ_1/ ... occ_NBLOCKS/, each of every kind: wann_u.mat (NW
//     bands), wann_u_dis.mat (NW WFs of NBND bands), wann_centres.xyz (NW
//     centres, NATOMS atoms), wann_hr.dat and wann_wsvec.dat (NW WFs at NRPTS
//     R vectors), the same k-points and R vectors in every kind
//   wfmerge_gen xyz SEED NCENTRES NATOMS NBLOCKS
//     XYZ blocks block1.xyz, block2.xyz, ..., each of NCENTRES centres and NATOMS atoms
// into the current directory.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "generator.h"

int main(int argc, char** argv) {
  if (argc == 6 && std::strcmp(argv[1], "xyz") == 0) {
    const auto seed = std::strtoull(argv[2], nullptr, 10);
    const auto centres = static_cast<std::int32_t>(std::atoi(argv[3]));
    const auto atoms = static_cast<std::int32_t>(std::atoi(argv[4]));
    for (int b = 1; b <= std::atoi(argv[5]); ++b)
      wfbench::write_xyz_block("block" + std::to_string(b) + ".xyz", seed, b, centres, atoms);
    return 0;
  }
  if (argc >= 5 && std::strcmp(argv[1], "hr") == 0) {
    const auto seed = std::strtoull(argv[2], nullptr, 10);
    const auto nrpts = static_cast<std::int32_t>(std::atoi(argv[3]));
    for (int b = 4; b < argc; ++b)
      wfbench::write_hr_block("block" + std::to_string(b - 3) + ".dat", seed, b - 3,
                              static_cast<std::int32_t>(std::atoi(argv[b])), nrpts);
    return 0;
  }
  if (argc == 9 && std::strcmp(argv[1], "set") == 0) {
    const auto seed = std::strtoull(argv[2], nullptr, 10);
    const auto arg = [&](int i) { return static_cast<std::int32_t>(std::atoi(argv[i])); };
    const std::int32_t nkpt = arg(3), nrpts = arg(4), nw = arg(5), nbnd = arg(6), atoms = arg(7);
    for (int b = 1; b <= arg(8); ++b) {
      const std::string dir = "occ_" + std::to_string(b);
      std::filesystem::create_directory(dir);
      wfbench::write_block(dir + "/wann_u.mat", wfbench::make_block(seed, b, nw, nkpt));
      wfbench::write_block(dir + "/wann_u_dis.mat",
                           wfbench::make_dis_block(seed, b, nbnd, nw, nkpt));
      wfbench::write_xyz_block(dir + "/wann_centres.xyz", seed, b, nw, atoms);
      wfbench::write_hr_block(dir + "/wann_hr.dat", seed, b, nw, nrpts);
      wfbench::write_wsvec_block(dir + "/wann_wsvec.dat", seed, b, nw, nrpts);
    }
    return 0;
  }
  if (argc >= 5 && std::strcmp(argv[1], "wsvec") == 0) {
    const auto seed = std::strtoull(argv[2], nullptr, 10);
    const auto nrpts = static_cast<std::int32_t>(std::atoi(argv[3]));
    for (int b = 4; b < argc; ++b)
      wfbench::write_wsvec_block("block" + std::to_string(b - 3) + "_wsvec.dat", seed, b - 3,
                                 static_cast<std::int32_t>(std::atoi(argv[b])), nrpts);
    return 0;
  }
  if (argc >= 5 && std::strcmp(argv[1], "dis") == 0) {
    const auto seed = std::strtoull(argv[2], nullptr, 10);
    const auto nkpt = static_cast<std::int32_t>(std::atoi(argv[3]));
    for (int b = 4; b < argc; ++b) {
      const char* colon = std::strchr(argv[b], ':');
      const auto nbnd = static_cast<std::int32_t>(std::atoi(argv[b]));
      const auto nwann = static_cast<std::int32_t>(colon != nullptr ? std::atoi(colon + 1) : nbnd);
      wfbench::write_block("block" + std::to_string(b - 3) + ".mat",
                           wfbench::make_dis_block(seed, b - 3, nbnd, nwann, nkpt));
    }
    return 0;
  }
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: wfmerge_gen SEED NKPT NBND1 [NBND2 ...]\n"
                 "       wfmerge_gen dis SEED NKPT NBND1:NWANN1 [NBND2:NWANN2 ...]\n"
                 "       wfmerge_gen hr SEED NRPTS NW1 [NW2 ...]\n"
                 "       wfmerge_gen wsvec SEED NRPTS NW1 [NW2 ...]\n"
                 "       wfmerge_gen set SEED NKPT NRPTS NW NBND NATOMS NBLOCKS\n"
                 "       wfmerge_gen xyz SEED NCENTRES NATOMS NBLOCKS\n");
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
