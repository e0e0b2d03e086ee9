#include <algorithm>
#include <climits>
#include <complex>
#include <string>
#include <vector>

#include "records/records.h"
#include "umatrix/umatrix.h"

namespace wfmerge {

namespace {

constexpr const char* kSource = "umatrix";
constexpr Where at(int line) {
  return {kSource, line};
}

// The file layout's fixed-column records.
const EditPattern& counts_pattern() {
  static const EditPattern p = EditPattern::constant("(3I12)");
  return p;
}
const EditPattern& kpoint_pattern() {
  static const EditPattern p = EditPattern::constant("(f15.10,sp,f15.10,sp,f15.10)");
  return p;
}
const EditPattern& element_pattern() {
  static const EditPattern p = EditPattern::constant("(f15.10,sp,f15.10)");
  return p;
}

using Complex = std::complex<double>;
using Kpoint = double[3];

// What pass 1 learnt of one block, checked again in pass 2.
struct Block {
  std::string name;  // the file name, without trailing blanks
  std::int32_t nkpt;
  std::int32_t nbnd;
  std::int32_t istart;
};

void read_counts(InputFile& in, std::int32_t& nkpt, std::int32_t& nbnd, int header_line,
                 int counts_line) {
  Text256 header;
  read_free(in, {FreeTarget::text(&header)}, at(header_line));
  read_free(in,
            {FreeTarget::integer(&nkpt), FreeTarget::integer(&nbnd), FreeTarget::integer(&nbnd)},
            at(counts_line));
}

[[noreturn]] void refuse(const Block& b, int line, const std::string& problem) {
  throw FatalError(at(line), "file " + quoted(b.name), 0, problem);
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

// The bytes of "wann_u.mat": header, counts, and per k-point an empty
// record, the k-point record and the element records (one empty record
// when the matrix is empty).
std::uint64_t output_size(std::int32_t nkpt, std::int32_t nbnd_tot) {
  constexpr std::uint64_t kHeader = 19, kCounts = 37, kKpoint = 1 + 46, kElement = 31;
  const auto n = static_cast<std::uint64_t>(std::max(nbnd_tot, 0));
  const std::uint64_t matrix = n == 0 ? 1 : n * n * kElement;
  return kHeader + kCounts + static_cast<std::uint64_t>(std::max(nkpt, 0)) * (kKpoint + matrix);
}

}  // namespace

void merge_u(std::span<const std::string> names, RecordSink& con, Progress& progress) {
  std::int32_t nkpt = 0;
  std::int32_t nbnd = 0;
  std::int32_t nbnd_tot = 0;
  std::vector<Block> blocks;

  // Pass 1: the header and counts of every block.
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto b = static_cast<std::int32_t>(i + 1);
    Block block{block_file_name(names[i], b + 1, at(142)), 0, 0, nbnd_tot + 1};
    {
      InputFile in(block.name, at(142));
      read_counts(in, nkpt, nbnd, 143, 144);
    }  // closed: 145
    block.nkpt = nkpt;
    block.nbnd = nbnd;
    if (nbnd < 0)
      refuse(block, 144,
             "the band count (third value of the counts record) is " + std::to_string(nbnd) +
                 "; it must be 0 or more");
    write_free(con, {"block # ", b, "file = ", block.name, " nbnd = ", nbnd}, at(146));
    const std::int64_t sum = std::int64_t{nbnd_tot} + nbnd;
    if (sum > INT32_MAX)
      refuse(block, 146,
             "the band counts of blocks 1 to " + std::to_string(b) + " add up to " +
                 std::to_string(sum) + ", more than 2147483647");
    blocks.push_back(std::move(block));
    nbnd_tot = static_cast<std::int32_t>(sum);
  }
  // The last block's k-point count sizes the arrays; no block may hold more.
  // A count below 0 means no k-point, as the loops over k-points read it.
  for (std::size_t b = 0; b + 1 < blocks.size(); ++b) {
    if (std::max(blocks[b].nkpt, 0) > std::max(nkpt, 0))
      refuse(blocks[b], 144,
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
    if (INT64_MAX / nkpt < n2 || n2 * nkpt > kLimit) throw FatalError::overflow();
  }
  const std::uint64_t umat_bytes =
      nbnd_tot >= 1 && nkpt >= 1 ? sizeof(Complex) * static_cast<std::uint64_t>(n2 * nkpt) : 0;
  // Zero-filled by the system page by page as it is touched: the clearing.
  const auto umat = allocate_array<double>(umat_bytes, at(153));
  const std::int32_t kpoints = std::max(nkpt, 0);
  const auto kpt =
      allocate_array<double>(sizeof(Kpoint) * static_cast<std::uint64_t>(kpoints), at(154));

  // Pass 2: every block's k-points and matrices into their places.
  ReadList targets;
  for (const Block& block : blocks) {
    InputFile in(block.name, at(158));
    write_free(con, {"Reading ", block.name}, at(159));
    read_counts(in, nkpt, nbnd, 160, 161);
    if (nkpt != block.nkpt || nbnd != block.nbnd)
      refuse(block, 161,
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
      read_edited(in, kpoint_pattern(), targets.reals(kpt.get() + 3 * (k - 1), 3), at(169));
      targets.clear();
      targets.strided(umat.get() + 2 * (corner + (k - 1) * n2), 2 * std::int64_t{nbnd}, nbnd,
                      2 * n);
      read_edited(in, element_pattern(), targets, at(172));
    }
  }  // each closed: 177

  write_free(con, {"Final # of bands   = ", nbnd_tot}, at(181));
  write_free(con, {"Final # of kpoints = ", nkpt}, at(182));

  write_free(con, {"Writing ", "wann_u.mat"}, at(184));
  progress.set_total(output_size(nkpt, nbnd_tot));
  OutputFile out("wann_u.mat", at(185), &progress);
  write_free(out, {"Written by tolvik"}, at(186));
  WriteList values;
  values.integer(nkpt).integer(nbnd_tot).integer(nbnd_tot);
  write_edited(out, counts_pattern(), values, at(187));
  for (std::int32_t k = 1; k <= nkpt; ++k) {
    write_free(out, {}, at(189));
    values.clear();
    write_edited(out, kpoint_pattern(), values.reals(kpt.get() + 3 * (k - 1), 3), at(190));
    list_matrix(values, umat.get() + 2 * (k - 1) * n2, n, blocks, k);
    write_edited(out, element_pattern(), values, at(191));
  }
  out.commit(at(195));
}

}  // namespace wfmerge
