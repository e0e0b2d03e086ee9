/*
 * Turns environment variables into plain flags; reading them changes nothing until apply hands the
 * kernels their width.
 */
#include "driver/settings.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "simd/simd.h"

namespace wfmerge {

namespace {

// Unset, empty, "true" and "01" all count as off.
bool is_one(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && std::string_view(v) == "1";
}

}  // namespace

Settings Settings::from_environment() {
  Settings s;
  s.sequential = is_one("WFMERGE_SEQUENTIAL");
  s.scalar = is_one("WFMERGE_SCALAR");
  // Presence alone counts: even an empty value or "0" turns it on.
  s.posixly_correct = std::getenv("POSIXLY_CORRECT") != nullptr;
  const char* term = std::getenv("TERM");
  s.terminal_can_erase = term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
  return s;
}

void Settings::apply() const {
  simd::choose(scalar ? simd::Width::Scalar : simd::widest());
}

}  // namespace wfmerge
