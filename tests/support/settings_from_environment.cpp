// Linked into the unit tests: the settings that the environment gives
// (WFMERGE_SCALAR=1 for the runs of the kernel tests with the scalar twins)
// put into effect before any test runs, as the program's main does.
// First: the width the kernels start with is set before this file's own.
#include "driver/settings.h"
#include "simd/simd.h"

namespace {

[[maybe_unused]] const bool kApplied = (wfmerge::Settings::from_environment().apply(), true);

}  // namespace
