// The real-space Hamiltonian merge, mode "hr": each block file holds the
// hopping matrices of its Wannier functions at every lattice vector R; the
// merged file "wann_hr.dat" holds at every R the block-diagonal join of the
// blocks' matrices, zero between blocks.
#pragma once

#include <memory>

#include "passes/merge.h"

namespace wfmerge {

namespace hamiltonian {
// The merged file's own name.
inline constexpr const char* kOutputName = "wann_hr.dat";
}  // namespace hamiltonian

// The merge's part in the skeleton (passes/merge.h), for one run.
std::unique_ptr<Merge> make_hr_merge();

namespace hamiltonian {
// The mode's row in the driver's table.
inline constexpr Mode kMode = {
    "hr", make_hr_merge, kOutputName, "*.dat", "real-space Hamiltonians", "wfs rpoints"};
}  // namespace hamiltonian

}  // namespace wfmerge
