// Shared by the fuzz targets: turns the end of a run into an exception so
// that one process can run many inputs, and writes an input to a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace wffuzz {

struct RunEnded {
  int status;
};

// Installs the run-end hook (once), moves into a private directory and
// sends standard output (the console) to /dev/null.
void prepare();
// Writes the bytes to `name` in that directory.
void write_input(const std::string& name, const std::uint8_t* data, std::size_t size);

}  // namespace wffuzz
