// The driver: counts the arguments, reports them, selects the mode word's
// merge, runs it and writes the closing banner. Ends the run itself on an
// empty command line or an unknown mode word (quietly, status 0).
#pragma once

namespace wfmerge {

void run_driver();

}  // namespace wfmerge
