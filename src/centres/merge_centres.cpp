// The centres merge: pass 1 counts every block's centres, then pass 2 is
// streamed when it can be, in the program's sequential order otherwise.
#include <unistd.h>

#include "centres/centres.h"
#include "centres/layout.h"

namespace wfmerge {

void merge_centres(std::span<const std::string> names, RecordSink& con, Progress& progress) {
  using namespace centres;
  Warnings warn(STDERR_FILENO, &progress);
  const Plan plan = first_pass(names, con);
  warn_after_first_pass(plan, warn);
  warn.flush();
  write_free(con, {"Final number of centres = ", plan.total}, at(75));
  check_replaceable("wann_centres.xyz", at(110));

  const auto out = try_streamed([&] { return streamed_pass(plan, progress); });
  if (!out) return sequential_pass(plan, con, progress);

  // Streamed: every block read, so nothing can fall back any more. The
  // console lines are those of the sequential pass; a failure of the output,
  // held until now, is reported by the commit after them, as the sequential
  // pass reports it after its own.
  write_free(con, {"number of atoms = ", plan.natoms}, at(79));
  for (const std::string& name : plan.files) write_free(con, {"Reading ", name}, at(87));
  write_free(con, {"Writing ", "wann_centres.xyz"}, at(109));
  // In place before the driver's closing banner.
  out->commit(at(119));
}

}  // namespace wfmerge
