// The unitary-matrix merge, with two faces: mode "U" (square matrices,
// "wann_u.mat") and mode "U_dis" (rectangular disentanglement matrices,
// "wann_u_dis.mat").
//
// Reads each block file twice (counts, then k-points and matrices) and
// writes at every k-point the block-diagonal join of the blocks' matrices,
// with the last block's k-points.
#pragma once

#include <memory>

#include "passes/merge.h"

namespace wfmerge {

namespace umatrix {
// The merged files' own names.
inline constexpr const char* kOutputName = "wann_u.mat";
inline constexpr const char* kDisOutputName = "wann_u_dis.mat";
}  // namespace umatrix

// The merge's part in the skeleton (passes/merge.h), for one run.
std::unique_ptr<Merge> make_u_merge();
std::unique_ptr<Merge> make_u_dis_merge();

namespace umatrix {
// The modes' rows in the driver's table.
inline constexpr Mode kMode = {
    "U", make_u_merge, kOutputName, "*.mat", "unitary-matrix blocks", "bands kpoints"};
inline constexpr Mode kDisMode = {"U_dis", make_u_dis_merge,           kDisOutputName,
                                  "*.mat", "disentanglement matrices", "bands wfs kpoints"};
}  // namespace umatrix

}  // namespace wfmerge
