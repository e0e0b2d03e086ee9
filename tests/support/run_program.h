// Test support: runs a program in a directory and collects what it printed.
#pragma once

#include <string>
#include <vector>

namespace wftest {

struct RunResult {
  int status = -1;   // exit status, or 128 + signal number
  std::string out;   // standard output
  std::string err;   // standard error
};

// Runs `program` with `args` in `dir`. Standard input is /dev/null.
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::string& dir);

}  // namespace wftest
