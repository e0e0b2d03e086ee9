// Test support: the end-to-end cases, each a directory of its arguments, its
// input files and what is expected of a run on them (tests/fixtures/
// records.py), in the folders of their modes and of the command line.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace wftest {

// Every case directory, in order of their names.
std::vector<std::filesystem::path> case_dirs();

// The directory of the case `name`.
std::filesystem::path case_dir(const std::string& name);

}  // namespace wftest
