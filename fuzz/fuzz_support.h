// Shared by the fuzz targets: a private working directory, the console
// sent to /dev/null, and inputs written to files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace wffuzz {

// Moves into a private directory (once) and sends standard output (the
// console) to /dev/null.
void prepare();
// Writes the bytes to `name` in that directory.
void write_input(const std::string& name, const std::uint8_t* data, std::size_t size);

}  // namespace wffuzz
