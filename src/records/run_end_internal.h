// How the record layer ends a run: closing every stream and removing an
// unfinished output file.
#pragma once

#include <string_view>

namespace wfmerge {

// Flushes the console and closes the input stream; the output stream is
// completed (keep_output) or its temporary file removed.
void close_all_streams(bool keep_output);

// Remembers the temporary output file that a signal must remove (empty: none).
void register_output_temp(std::string_view path);

}  // namespace wfmerge
