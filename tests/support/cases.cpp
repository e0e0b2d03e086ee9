/*
 * Lists the entries of the root folders as one sorted vector, which a lookup by name rebuilds and
 * scans on each call.
 */
#include "support/cases.h"

#include <algorithm>
#include <string_view>

namespace wftest {

namespace fs = std::filesystem;

std::vector<fs::path> case_dirs() {
  std::vector<fs::path> dirs;
  // The folders that hold cases, separated by colons.
  std::string_view roots = E2E_CASE_ROOTS;
  while (!roots.empty()) {
    const std::size_t colon = roots.find(':');
    const fs::path root(std::string(roots.substr(0, colon)));
    // The last root has no colon after it and empties the view: "a:b" leaves "b", then nothing.
    roots.remove_prefix(colon == std::string_view::npos ? roots.size() : colon + 1);
    if (fs::is_directory(root))
      for (const auto& e : fs::directory_iterator(root)) dirs.push_back(e.path());
  }
  std::sort(dirs.begin(), dirs.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
  return dirs;
}

fs::path case_dir(const std::string& name) {
  for (const fs::path& dir : case_dirs())
    if (dir.filename() == name) return dir;
  // An empty path tells the caller that no case has this name.
  return {};
}

}  // namespace wftest
