/*
 * Builds reproducible pseudo-random test data from a seed and a block number, and writes it as
 * text files. Two streams of numbers keep blocks compatible: what blocks must share (k-points,
 * degeneracies, atoms) is drawn from an engine seeded with the seed alone, while block contents
 * come from one that also mixes in the block number. Matrix blocks are first built in memory and
 * then written through the record layer; the Hamiltonian, shift and XYZ writers draw their numbers
 * while printing with stdio. Changing the number or order of draws therefore changes the files a
 * given seed produces.
 */
#include "generator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <stdexcept>

#include "base/fatal.h"
#include "files/output_file.h"
#include "records/edit_pattern.h"
#include "records/free_format.h"

namespace wfbench {

using namespace wfmerge;

namespace {

// Values carry the 10 decimals a file holds, so a block reads back exactly
// as generated.
double ten_decimals(double x) {
  return std::round(x * 1e10) / 1e10;
}

// Returns an n by n matrix, column-major, so element (r, c) is at q[c * n + r]. Each column is
// filled at random, cleared of its components along the earlier columns, then scaled to length
// one.
std::vector<std::complex<double>> unitary(std::mt19937_64& rng, std::int32_t n) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const auto nn = static_cast<std::size_t>(n);
  std::vector<std::complex<double>> q(nn * nn);
  for (std::size_t c = 0; c < nn; ++c) {
    std::complex<double>* col = &q[c * nn];
    for (std::size_t r = 0; r < nn; ++r) col[r] = {u(rng), u(rng)};
    for (int pass = 0; pass < 2; ++pass) {  // twice, for orthogonality to rounding
      for (std::size_t p = 0; p < c; ++p) {
        const std::complex<double>* prev = &q[p * nn];
        std::complex<double> dot = 0;
        // The conjugate belongs on the finished column: this is the complex inner product, and
        // without it the subtraction would not leave the columns orthogonal.
        for (std::size_t r = 0; r < nn; ++r) dot += std::conj(prev[r]) * col[r];
        for (std::size_t r = 0; r < nn; ++r) col[r] -= dot * prev[r];
      }
    }
    double norm = 0;
    // std::norm gives the squared magnitude, hence the square root afterwards.
    for (std::size_t r = 0; r < nn; ++r) norm += std::norm(col[r]);
    norm = std::sqrt(norm);
    for (std::size_t r = 0; r < nn; ++r) col[r] /= norm;
  }
  // Rounding comes last, so the columns are orthonormal only to about the tenth decimal.
  for (auto& z : q) z = {ten_decimals(z.real()), ten_decimals(z.imag())};
  return q;
}

}  // namespace

BlockData make_block(std::uint64_t seed, int block, std::int32_t nbnd, std::int32_t nkpt) {
  return make_dis_block(seed, block, nbnd, nbnd, nkpt);
}

BlockData make_dis_block(std::uint64_t seed, int block, std::int32_t nbnd, std::int32_t nwann,
                         std::int32_t nkpt) {
  BlockData b;
  b.nbnd = nbnd;
  b.nwann = nwann;
  std::mt19937_64 krng(seed);
  std::uniform_real_distribution<double> half(-0.5, 0.5);
  for (std::int32_t k = 0; k < 3 * nkpt; ++k) b.kpts.push_back(ten_decimals(half(krng)));
  // Unsigned arithmetic, so a large seed wraps instead of overflowing. Seed 7 and block 2 give
  // 7000023.
  std::mt19937_64 rng(seed * 1000003 + static_cast<std::uint64_t>(block));
  for (std::int32_t k = 0; k < nkpt; ++k) {
    // The full square matrix is built even when fewer columns are kept, so the draws per k-point
    // depend on nbnd and not on nwann. With nbnd 4 and nwann 2, the first 8 of 16 values are
    // copied, which in column-major order are the first two columns.
    const auto m = unitary(rng, nbnd);
    b.matrices.insert(b.matrices.end(), m.begin(),
                      m.begin() + std::int64_t{nbnd} * std::min(nwann, nbnd));
  }
  return b;
}

void write_block(const std::string& path, const BlockData& block) {
  static const EditPattern counts = EditPattern::constant("(3I12)");
  static const EditPattern kpoint = EditPattern::constant("(f15.10,sp,f15.10,sp,f15.10)");
  static const EditPattern element = EditPattern::constant("(f15.10,sp,f15.10)");
  const Where at{"generator", 1};
  OutputFile out(path, at);
  write_free(out, {"Random unitary block written by the wfmerge generator"}, at);
  const auto nkpt = static_cast<std::int64_t>(block.kpts.size() / 3);
  WriteList v;
  // The column count goes before the row count: k-points, nwann, nbnd.
  write_edited(out, counts, v.integer(nkpt).integer(block.nwann).integer(block.nbnd), at);
  const std::int64_t per_k = std::int64_t{block.nbnd} * block.nwann;
  for (std::int64_t k = 0; k < nkpt; ++k) {
    // An item-less record precedes each k-point.
    write_free(out, {}, at);
    v.clear();
    write_edited(out, kpoint, v.reals(block.kpts.data() + 3 * k, 3), at);
    v.clear();
    // The standard lets an array of std::complex be read as consecutive real and imaginary
    // doubles. The pattern holds two numbers, so it is reused for each element: 8 elements make 16
    // doubles and 8 records.
    v.reals(reinterpret_cast<const double*>(block.matrices.data() + k * per_k), 2 * per_k);
    write_edited(out, element, v, at);
  }
  // An exception from any earlier write leaves the function before this commit.
  out.commit(at);
}

namespace {

// Lattice vectors around the origin, shell after shell of a cube: the same
// for every block.
std::vector<std::int32_t> lattice_vectors(std::int32_t nrpts) {
  std::vector<std::int32_t> rvec;
  // Shell `side` holds the points whose largest absolute coordinate is `side`: 1 point for 0, then
  // 26 for 1. The count is tested again at each point, so the last shell may be cut short: nrpts 2
  // gives the origin and (-1, -1, -1) without its opposite. A shorter list is always the start of
  // a longer one.
  for (std::int32_t side = 0; static_cast<std::int32_t>(rvec.size() / 3) < nrpts; ++side)
    for (std::int32_t x = -side; x <= side; ++x)
      for (std::int32_t y = -side; y <= side; ++y)
        for (std::int32_t z = -side; z <= side; ++z)
          if (std::max({std::abs(x), std::abs(y), std::abs(z)}) == side &&
              static_cast<std::int32_t>(rvec.size() / 3) < nrpts)
            rvec.insert(rvec.end(), {x, y, z});
  return rvec;
}

}  // namespace

void write_hr_block(const std::string& path, std::uint64_t seed, int block, std::int32_t nw,
                    std::int32_t nrpts) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) throw std::runtime_error("cannot create " + path);
  std::fprintf(f, " Hamiltonian of block %d written by the wfmerge generator\n%12d\n%12d\n", block,
               nw, nrpts);
  // The degeneracies come from the seed alone.
  const std::vector<std::int32_t> rvec = lattice_vectors(nrpts);
  std::mt19937_64 drng(seed);
  // Degeneracies run from 1 to 4, fifteen to a line. The last one also ends its line, so 17 values
  // break after the 15th and 17th, and 30 values leave no blank line at the end.
  for (std::int32_t r = 0; r < nrpts; ++r)
    std::fprintf(f, "%5d%s", static_cast<int>(1 + drng() % 4),
                 r % 15 == 14 || r + 1 == nrpts ? "\n" : "");
  std::mt19937_64 rng(seed * 1000003 + static_cast<std::uint64_t>(block));
  std::uniform_real_distribution<double> u(-3.0, 3.0);
  // Here m varies fastest within n, the reverse of the pair order in the shift file.
  for (std::int32_t r = 0; r < nrpts; ++r)
    for (std::int32_t n = 1; n <= nw; ++n)
      for (std::int32_t m = 1; m <= nw; ++m)
        std::fprintf(f, "%5d%5d%5d%5d%5d%12.6f%12.6f\n", rvec[3 * r], rvec[3 * r + 1],
                     rvec[3 * r + 2], m, n, u(rng), u(rng));
  // Buffered text may reach the file only on closing, so a full disk can first show up here.
  if (std::fclose(f) != 0) throw std::runtime_error("cannot write " + path);
}

void write_wsvec_block(const std::string& path, std::uint64_t seed, int block, std::int32_t nw,
                       std::int32_t nrpts) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) throw std::runtime_error("cannot create " + path);
  std::fprintf(
      f, "## shifts of block %d written by the wfmerge generator with use_ws_distance=.true.\n",
      block);
  // The same call as in write_hr_block, so equal nrpts gives both files the same R vectors in the
  // same order.
  const std::vector<std::int32_t> rvec = lattice_vectors(nrpts);
  // Most pairs have one shift; those on the boundary of the Wigner-Seitz
  // cell a few of equal length.
  std::mt19937_64 rng(seed * 1000033 + static_cast<std::uint64_t>(block));
  for (std::int32_t r = 0; r < nrpts; ++r)
    for (std::int32_t m = 1; m <= nw; ++m)
      for (std::int32_t n = 1; n <= nw; ++n) {
        const std::uint64_t pick = rng() % 50;
        // Out of 50 picks, 40 give one shift, 6 give two, 3 give four and 1 gives eight; a pick of
        // 45 gives two.
        const int ndeg = pick < 40 ? 1 : pick < 46 ? 2 : pick < 49 ? 4 : 8;
        std::fprintf(f, "%5d%5d%5d%5d%5d\n%5d\n", rvec[3 * r], rvec[3 * r + 1], rvec[3 * r + 2], m,
                     n, ndeg);
        // Each component is -1, 0 or 1. The remainder is cast to int before the subtraction, since
        // 0 - 1 would wrap in unsigned arithmetic.
        for (int d = 0; d < ndeg; ++d)
          std::fprintf(f, "%5d%5d%5d\n", static_cast<int>(rng() % 3) - 1,
                       static_cast<int>(rng() % 3) - 1, static_cast<int>(rng() % 3) - 1);
      }
  if (std::fclose(f) != 0) throw std::runtime_error("cannot write " + path);
}

void write_xyz_block(const std::string& path, std::uint64_t seed, int block, std::int32_t centres,
                     std::int32_t atoms) {
  static const char* const kSymbols[] = {"Si", "O", "Fe", "C", "Ga", "As"};
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) throw std::runtime_error("cannot create " + path);
  // The first line counts centres and atoms together.
  std::fprintf(f, "%d\nWannier centres of block %d\n", centres + atoms, block);
  std::mt19937_64 rng(seed * 1000003 + static_cast<std::uint64_t>(block));
  std::uniform_real_distribution<double> box(-20.0, 20.0);
  for (std::int32_t c = 0; c < centres; ++c)
    std::fprintf(f, "X %14.8f %14.8f %14.8f\n", box(rng), box(rng), box(rng));
  // A separate engine keeps the atoms independent of how many centres were drawn before them.
  // Symbols repeat after six atoms.
  std::mt19937_64 arng(seed);
  for (std::int32_t a = 0; a < atoms; ++a)
    std::fprintf(f, "%-2s %14.8f %14.8f %14.8f\n", kSymbols[a % 6], box(arng), box(arng),
                 box(arng));
  if (std::fclose(f) != 0) throw std::runtime_error("cannot write " + path);
}

}  // namespace wfbench
