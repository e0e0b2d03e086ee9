// The unitary-matrix merge (mode "U").
//
// Reads each block file twice (counts, then k-points and matrices) and
// writes "wann_u.mat": at every k-point the block-diagonal join of the
// blocks' matrices, with the last block's k-points.
#pragma once

#include <memory>

#include "passes/merge.h"

namespace wfmerge {

namespace umatrix {
// The merged file's own name.
inline constexpr const char* kOutputName = "wann_u.mat";
}  // namespace umatrix

// The merge's part in the skeleton (passes/merge.h), for one run.
std::unique_ptr<Merge> make_u_merge();

}  // namespace wfmerge
