#include "passes/streamed_pass.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/fatal.h"
#include "console/warnings.h"
#include "records/free_format.h"

namespace wfmerge {

bool sequential_asked() {
  const char* v = std::getenv("WFMERGE_SEQUENTIAL");
  return v != nullptr && std::string_view(v) == "1";
}

void PassLines::reading(const std::string& name, Where where) {
  if (console_ != nullptr) write_free(*console_, {"Reading ", name}, where);
  reading_ = true;
}

void report_first_changed(std::vector<InputFile>& files, Where where) {
  for (std::size_t b = 0; b < files.size(); ++b) {
    try {
      files[b].check_unchanged(where);
    } catch (const FileChanged& changed) {
      throw BlockChanged{b, changed};
    }
  }
  throw StreamAbandoned{};  // changed back meanwhile: the sequential pass sees
}

void warn_not_streamed(Warnings& warn, std::string_view output, std::string_view why,
                       std::uint64_t bytes) {
  char size[32];
  std::snprintf(size, sizeof size, "%.1f MB", static_cast<double>(bytes) / 1e6);
  warn.advise(quoted(output) + " is not streamed, as " + std::string(why) +
              ": every block is read in full before it is written, which holds " + size + " (" +
              counted(static_cast<std::int64_t>(bytes), "byte") + ") in memory");
  warn.flush();
}

}  // namespace wfmerge
