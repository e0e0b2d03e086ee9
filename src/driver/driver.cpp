#include "driver/driver.h"

#include <memory>

#include "centres/centres.h"
#include "driver/command_line.h"
#include "records/records.h"
#include "umatrix/umatrix.h"

namespace wfmerge {

namespace {

constexpr const char* kSource = "driver";

// Owned by the run: the argument table and the two mode flags.
Text256* g_filenames = nullptr;
bool g_do_u = false;
bool g_do_centres = false;

}  // namespace

void run_driver() {
  g_do_u = false;
  g_do_centres = false;
  const std::int32_t nargs = argument_count();
  if (nargs == 0) quiet_stop();
  const std::uint64_t bytes = static_cast<std::uint64_t>(nargs) * Text256::kLength;
  release_array(g_filenames);  // a table left by an earlier run in this process
  g_filenames = static_cast<Text256*>(allocate_array(bytes, {kSource, 21}));
  std::uninitialized_default_construct_n(g_filenames, nargs);

  RecordStream& con = console();
  write_free(con, {"Merging ", nargs - 1, " blocks"}, {kSource, 21});
  const Text256 what = get_argument(1);
  write_free(con, {"what = ", what.trimmed()}, {kSource, 26});

  if (blank_padded_equal(what.trimmed(), "U")) {
    g_do_u = true;
  } else if (blank_padded_equal(what.trimmed(), "centres")) {
    g_do_centres = true;
  } else {
    write_free(con, {"what = ", what.trimmed(), " not implemented"}, {kSource, 34});
    write_free(con, {"Available options: U, centres"}, {kSource, 35});
    quiet_stop();
  }

  if (g_do_u) merge_u(nargs, g_filenames);
  if (g_do_centres) merge_centres(nargs, g_filenames);

  write_edited(con, pattern_game_over(), WriteList(), {kSource, 42});
}

}  // namespace wfmerge
