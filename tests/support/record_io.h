// Test support: running record statements against real files in the
// current (temporary) directory, and the system's patterns.
#pragma once

#include <functional>
#include <string>

#include "files/input_file.h"
#include "files/record_sink.h"
#include "records/edit_pattern.h"

namespace wftest {

// Creates "out.txt" as an output file, runs `body` on it, commits it and
// returns what the file holds.
std::string written_by(const std::function<void(wfmerge::RecordSink&)>& body);

// Writes `content` to `name` and opens it.
wfmerge::InputFile text_input(const std::string& content, const std::string& name = "in.txt");

// The report of the FatalError that `body` throws, or "no failure".
std::string report_of(const std::function<void()>& body);

// The seven patterns of the file layouts and the banner: the merges' and
// the driver's own.
const wfmerge::EditPattern& pattern_i6();         // (i6)
const wfmerge::EditPattern& pattern_3i12();       // (3I12)
const wfmerge::EditPattern& pattern_kpoint();     // (f15.10,sp,f15.10,sp,f15.10)
const wfmerge::EditPattern& pattern_element();    // (f15.10,sp,f15.10)
const wfmerge::EditPattern& pattern_centre();     // ("X",6x,3(f14.8,3x))
const wfmerge::EditPattern& pattern_atom();       // (a2,5x,3(f14.8,3x))
const wfmerge::EditPattern& pattern_game_over();  // (/, " GAME OVER", /)

}  // namespace wftest
