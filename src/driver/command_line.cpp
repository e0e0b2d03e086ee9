/*
 * Serves arguments by number from the caller's vector, which is held uncopied and so must stay
 * alive.
 */
#include "driver/command_line.h"

#include <climits>

namespace wfmerge {

namespace {
int g_argc = 0;
char** g_argv = nullptr;
}  // namespace

void capture_command_line(int argc, char** argv) {
  g_argc = argc;
  g_argv = argv;
}

std::int32_t argument_count() {
  if (g_argc <= 1) return 0;
  return g_argc - 1 > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(g_argc - 1);
}

Text256 get_argument(std::int32_t k) {
  // Before capture the count is 0, so the null g_argv is never indexed.
  if (k < 1 || k > argument_count()) return Text256();
  return Text256(g_argv[k]);
}

}  // namespace wfmerge
