// Shared by the fuzz targets: a private working directory, the console
// sent to /dev/null, and inputs written to files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace wffuzz {

// Moves into a private directory (once, under /dev/shm where it can) and
// sends standard output (the console) to /dev/null.
void prepare();
// Writes the bytes to `name` in that directory.
void write_input(const std::string& name, const std::uint8_t* data, std::size_t size);

// The whole-run input shape: the bytes split at 0xFF bytes into a mode
// selector and up to three block files, which are written as b1, b2, b3.
// Returns the command line (mode word, then the block file names).
std::vector<std::string> whole_run_arguments(const std::uint8_t* data, std::size_t size);

// Writes beyond `bytes` fail (and are reported) instead of filling the
// disk, whatever size the counts in a block ask for.
void limit_output_size(long bytes);

}  // namespace wffuzz
