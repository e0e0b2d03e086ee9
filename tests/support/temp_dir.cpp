/*
 * Gives a test a scratch directory of its own and the helpers to fill it and look at it. The
 * working directory belongs to the whole process, so nested TempDir objects must be destroyed in
 * the reverse order of their creation.
 */
#include "support/temp_dir.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace wftest {

namespace fs = std::filesystem;

TempDir::TempDir() {
  previous_ = fs::current_path().string();
  std::string tmpl = (fs::temp_directory_path() / "wfmerge-test-XXXXXX").string();
  // mkdtemp() writes the chosen name over the six X's, so the string must be writable and holds
  // the real path afterwards.
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
  fs::current_path(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  // Step out before removing; the error_code forms keep the destructor from throwing.
  fs::current_path(previous_, ec);
  fs::remove_all(path_, ec);
}

std::string read_file(const std::string& path) {
  // A file that cannot be opened reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

bool file_exists(const std::string& path) {
  return fs::exists(path);
}

std::vector<std::string> list_dir(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(path)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // A last line without a line feed still counts, and a final line feed adds no empty line.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::vector<std::string> temporaries(const std::string& dir) {
  std::vector<std::string> found;
  for (const auto& name : list_dir(dir))
    if (contains(name, ".wfmerge-")) found.push_back(name);
  return found;
}

}  // namespace wftest
