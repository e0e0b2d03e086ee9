// Test support: running record statements against real files in the
// current (temporary) directory.
#pragma once

#include <functional>
#include <string>

namespace wftest {

// Opens the output stream on "out.txt", runs `body`, closes the stream and
// returns what the file holds.
std::string written_by(const std::function<void()>& body);

// Writes `content` to "in.txt" and connects the input stream to it.
void open_text_input(const std::string& content);
void close_input();

}  // namespace wftest
