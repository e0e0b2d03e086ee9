/*
 * Tests an environment switch that holds only for exactly "1", not "01".
 */
#include "records/streamed_pass.h"

#include <cstdlib>
#include <string_view>

namespace wfmerge {

bool sequential_asked() {
  const char* v = std::getenv("WFMERGE_SEQUENTIAL");
  return v != nullptr && std::string_view(v) == "1";
}

}  // namespace wfmerge
