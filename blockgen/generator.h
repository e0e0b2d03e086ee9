// Deterministic unitary-matrix block files for benchmarks and property
// tests: random complex unitary matrices (Gram-Schmidt of random columns)
// and k-points in [-0.5, 0.5), written through the record layer exactly as
// wfmerge writes its own records.
#pragma once

#include <complex>
#include <cstdint>
#include <string>
#include <vector>

namespace wfbench {

struct BlockData {
  std::int32_t nbnd = 0;
  std::int32_t nwann = 0;                      // the columns: nbnd for a square block
  std::vector<double> kpts;                    // 3 per k-point
  std::vector<std::complex<double>> matrices;  // nbnd*nwann per k-point, column-major
};

// The same k-points for every block of one seed; matrices differ per block.
BlockData make_block(std::uint64_t seed, int block, std::int32_t nbnd, std::int32_t nkpt);
// A disentanglement block: per k-point the first nwann columns (nwann <=
// nbnd) of a random unitary matrix, orthonormal as such matrices are.
BlockData make_dis_block(std::uint64_t seed, int block, std::int32_t nbnd, std::int32_t nwann,
                         std::int32_t nkpt);

// Writes `block` as a unitary-matrix (or disentanglement) file named `path` (relative to the
// current directory).
void write_block(const std::string& path, const BlockData& block);

// Writes a real-space Hamiltonian block file of `nw` Wannier functions at
// `nrpts` lattice vectors (the same vectors and degeneracies for every block
// of one seed), its element records as its producer writes them,
// (5I5,2F12.6).
void write_hr_block(const std::string& path, std::uint64_t seed, int block, std::int32_t nw,
                    std::int32_t nrpts);

// Writes a shift file beside such a Hamiltonian block: for each of its R
// vectors and each pair (m, n), m outer, one to eight shifts T, as its
// producer writes them, (5I5), (I5) and (3I5).
void write_wsvec_block(const std::string& path, std::uint64_t seed, int block, std::int32_t nw,
                       std::int32_t nrpts);

// Writes an XYZ block file of `centres` centre records followed by `atoms`
// atom records (the same atoms for every block of one seed), coordinates in
// the usual layout: a symbol and three numbers separated by blanks.
void write_xyz_block(const std::string& path, std::uint64_t seed, int block, std::int32_t centres,
                     std::int32_t atoms);

}  // namespace wfbench
