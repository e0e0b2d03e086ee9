// Test support: a temporary working directory and small file helpers.
#pragma once

#include <string>
#include <vector>

namespace wftest {

// Creates a fresh directory and makes it the working directory; on
// destruction goes back and removes it with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& content);
bool file_exists(const std::string& path);
// Names of the entries of a directory, sorted.
std::vector<std::string> list_dir(const std::string& path);
// The lines of a text, without their line feeds.
std::vector<std::string> lines_of(const std::string& text);
// Whether `part` stands anywhere in `text`.
bool contains(const std::string& text, const std::string& part);
// The names in `dir` of the program's temporary files (NAME.wfmerge-XXXXXX):
// none should be left after any run that ended.
std::vector<std::string> temporaries(const std::string& dir);

}  // namespace wftest
