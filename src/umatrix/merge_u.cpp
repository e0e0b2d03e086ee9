#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "driver/command_line.h"
#include "records/records.h"
#include "umatrix/umatrix.h"

namespace wfmerge {

namespace {

constexpr const char* kSource = "umatrix";
constexpr Where at(int line) {
  return {kSource, line};
}

// What pass 1 learnt of one block, checked again in pass 2.
struct Block {
  std::int32_t nkpt;
  std::int32_t nbnd;
  std::int32_t istart;
};

void read_counts(std::int32_t& nkpt, std::int32_t& nbnd, int header_line, int counts_line) {
  Text256 header;
  read_free(input_stream(), {FreeTarget::text(&header)}, at(header_line));
  read_free(input_stream(),
            {FreeTarget::integer(&nkpt), FreeTarget::integer(&nbnd), FreeTarget::integer(&nbnd)},
            at(counts_line));
}

// Appends `count` complex zeros as one run (nothing for none).
void add_zeros(WriteList& list, std::int64_t count) {
  if (count > 0) list.repeat(0.0, 2 * count);
}

// The merged matrix at one k-point, column by column: each block's square
// from umat, zeros elsewhere, which are never read from umat.
void list_matrix(WriteList& list, const double* umat_k, std::int64_t n,
                 const std::vector<Block>& blocks, std::int32_t k) {
  list.clear();
  std::int64_t pending = 0;  // zeros not yet added
  for (const Block& b : blocks) {
    if (b.nbnd == 0) continue;
    if (k > b.nkpt) {
      pending += static_cast<std::int64_t>(b.nbnd) * n;
      continue;
    }
    const std::int64_t above = b.istart - 1;
    const std::int64_t below = n - above - b.nbnd;
    for (std::int64_t c = above; c < above + b.nbnd; ++c) {
      add_zeros(list, pending + above);
      list.strided(umat_k + 2 * (above + c * n), 2 * static_cast<std::int64_t>(b.nbnd), 1, 0);
      pending = below;
    }
  }
  add_zeros(list, pending);
}

}  // namespace

void merge_u(std::int32_t nargs, Text256* filenames) {
  RecordStream& con = console();
  RecordStream& in = input_stream();
  std::int32_t nkpt = 0;
  std::int32_t nbnd = 0;
  std::int32_t nbnd_tot = 0;
  std::vector<Block> blocks;

  // Pass 1: the header and counts of every block.
  for (std::int32_t i = 2; i <= nargs; ++i) {
    Text256& name = filenames[i - 1];
    name = get_argument(i);
    open_input(name, at(142));
    read_counts(nkpt, nbnd, 143, 144);
    close_stream(in, at(145));
    if (nbnd < 0)
      fatal_input(name.trimmed(), at(144),
                  "the band count (third value of the counts record) is " + std::to_string(nbnd) +
                      "; it must be 0 or more");
    write_free(con, {"block # ", i - 1, "file = ", name.trimmed(), " nbnd = ", nbnd}, at(146));
    const std::int64_t sum = std::int64_t{nbnd_tot} + nbnd;
    if (sum > INT32_MAX)
      fatal_input(name.trimmed(), at(146),
                  "the band counts of blocks 1 to " + std::to_string(i - 1) + " add up to " +
                      std::to_string(sum) + ", more than 2147483647");
    blocks.push_back({nkpt, nbnd, nbnd_tot + 1});
    nbnd_tot = static_cast<std::int32_t>(sum);
  }
  // The last block's k-point count sizes the arrays; no block may hold more.
  for (std::size_t b = 0; b + 1 < blocks.size(); ++b) {
    if (blocks[b].nkpt > nkpt)
      fatal_input(filenames[b + 1].trimmed(), at(144),
                  "block " + std::to_string(b + 1) + " has " + std::to_string(blocks[b].nkpt) +
                      " k-points, more than the " + std::to_string(nkpt) +
                      " of the last block, which sets the k-points of the merged file");
  }

  write_free(con, {"Final # of bands   = ", nbnd_tot}, at(150));
  write_free(con, {"Final # of kpoints = ", nkpt}, at(151));

  const std::int64_t n = std::max(nbnd_tot, 0);
  const std::int64_t n2 = n * n;
  if (nkpt >= 1) {
    constexpr std::int64_t kLimit = (std::int64_t{1} << 60) - 1;
    if (INT64_MAX / nkpt < n2 || n2 * nkpt > kLimit) fatal_overflow();
  }
  const std::uint64_t umat_bytes =
      nbnd_tot >= 1 && nkpt >= 1 ? 16 * static_cast<std::uint64_t>(n2 * nkpt) : 0;
  // Zero-filled by the system page by page as it is touched: the clearing.
  auto* umat = static_cast<double*>(allocate_array(umat_bytes, at(153)));
  const std::int32_t kpoints = std::max(nkpt, 0);
  auto* kpt =
      static_cast<double*>(allocate_array(24 * static_cast<std::uint64_t>(kpoints), at(154)));

  // Pass 2: every block's k-points and matrices into their places.
  ReadList targets;
  for (std::int32_t i = 2; i <= nargs; ++i) {
    const Text256& name = filenames[i - 1];
    const Block& block = blocks[static_cast<std::size_t>(i - 2)];
    open_input(name, at(158));
    write_free(con, {"Reading ", name.trimmed()}, at(159));
    read_counts(nkpt, nbnd, 160, 161);
    if (nkpt != block.nkpt || nbnd != block.nbnd)
      fatal_input(name.trimmed(), at(161),
                  "the file changed during the merge: its counts record now gives " +
                      std::to_string(nkpt) + " k-points and " + std::to_string(nbnd) +
                      " bands, where it gave " + std::to_string(block.nkpt) + " and " +
                      std::to_string(block.nbnd));
    const std::int32_t istart = block.istart;
    const std::int32_t iend = istart - 1 + nbnd;
    write_free(con, {"istart = ", istart, " iend = ", iend}, at(165));
    const std::int64_t corner = (istart - 1) * (n + 1);
    for (std::int32_t k = 1; k <= nkpt; ++k) {
      read_free(in, {}, at(167));
      targets.clear();
      read_edited(in, pattern_kpoint(), targets.reals(kpt + 3 * (k - 1), 3), at(169));
      targets.clear();
      targets.strided(umat + 2 * (corner + (k - 1) * n2), 2 * std::int64_t{nbnd}, nbnd, 2 * n);
      read_edited(in, pattern_element(), targets, at(172));
    }
    close_stream(in, at(177));
  }

  write_free(con, {"Final # of bands   = ", nbnd_tot}, at(181));
  write_free(con, {"Final # of kpoints = ", nkpt}, at(182));

  write_free(con, {"Writing ", "wann_u.mat"}, at(184));
  RecordStream& out = output_stream();
  open_output("wann_u.mat", at(185));
  write_free(out, {"Written by tolvik"}, at(186));
  WriteList values;
  values.integer(nkpt).integer(nbnd_tot).integer(nbnd_tot);
  write_edited(out, pattern_3i12(), values, at(187));
  for (std::int32_t k = 1; k <= nkpt; ++k) {
    write_free(out, {}, at(189));
    values.clear();
    write_edited(out, pattern_kpoint(), values.reals(kpt + 3 * (k - 1), 3), at(190));
    list_matrix(values, umat + 2 * (k - 1) * n2, n, blocks, k);
    write_edited(out, pattern_element(), values, at(191));
  }
  close_stream(out, at(195));
  release_array(umat);
  release_array(kpt);
}

}  // namespace wfmerge
