// Shared by the fuzz targets: a private working directory, the console
// sent to /dev/null, and inputs written to files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace wffuzz {

// While one lives, the working directory is the targets' private one
// (made once, under /dev/shm where it can), where the inputs are written and
// the program writes its merged files; the directory the fuzzer was started
// in (as it was at the first execution) comes back when it ends, so that
// libFuzzer reads its corpus from there as it goes. Standard output (the
// console) goes to /dev/null.
class WorkDir {
 public:
  WorkDir();
  ~WorkDir();
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;

 private:
  int previous_ = -1;  // the directory to come back to
};

// `path` made absolute from the directory `cwd`.
std::string absolute_path(const std::string& cwd, const std::string& path);

// Writes the bytes to `name` in that directory.
void write_input(const std::string& name, const std::uint8_t* data, std::size_t size);

// The whole-run input shape: the bytes split at 0xFF bytes into a mode
// selector and up to three block files, which are written as b1, b2, b3.
// The selector's first byte picks a mode of the driver's table (or the
// first one's word padded with blanks), or takes the rest of the selector
// as the mode word.
// Returns the command line (mode word, then the block file names).
std::vector<std::string> whole_run_arguments(const std::uint8_t* data, std::size_t size);

// Writes beyond `bytes` fail (and are reported) instead of filling the
// disk, whatever size the counts in a block ask for.
void limit_output_size(long bytes);

}  // namespace wffuzz
