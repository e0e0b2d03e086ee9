// The minimal-distance shift merge, mode "wsvec": each block file holds,
// for every lattice vector R and every pair (m, n) of its Wannier
// functions, the lattice shifts T that the minimal-distance interpolation
// of the Hamiltonian adds to R; the merged file "wann_wsvec.dat" holds them
// for every pair of the merged functions, block-diagonal: a pair from two
// blocks has the one shift 0 0 0.
#pragma once

#include <memory>

#include "passes/merge.h"

namespace wfmerge {

namespace wsvec {
// The merged file's own name.
inline constexpr const char* kOutputName = "wann_wsvec.dat";
}  // namespace wsvec

// The merge's part in the skeleton (passes/merge.h), for one run.
std::unique_ptr<Merge> make_wsvec_merge();

namespace wsvec {
// The mode's row in the driver's table.
inline constexpr Mode kMode = {"wsvec",       make_wsvec_merge,          kOutputName,
                               "*_wsvec.dat", "minimal-distance shifts", "wfs rpoints"};
}  // namespace wsvec

}  // namespace wfmerge
