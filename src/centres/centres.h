// The centres merge (mode "centres").
//
// Reads each XYZ block file twice (counting centres, then gathering them and
// the first block's atoms) and writes "wann_centres.xyz": every block's
// centres in block order, then the atoms once. A block that gives more
// centres than it was counted to hold ends the run with a QuietStop.
#pragma once

#include <memory>

#include "passes/merge.h"

namespace wfmerge {

namespace centres {
// The merged file's own name.
inline constexpr const char* kOutputName = "wann_centres.xyz";
}  // namespace centres

// The merge's part in the skeleton (passes/merge.h), for one run.
std::unique_ptr<Merge> make_centres_merge();

namespace centres {
// The mode's row in the driver's table.
inline constexpr Mode kMode = {"centres", make_centres_merge,      kOutputName,
                               "*.xyz",   "Wannier-centre blocks", "centres atoms"};
}  // namespace centres

}  // namespace wfmerge
