/*
 * Runs test bodies against real files in the working directory and hands back the bytes or the
 * failure report as a string, while the pattern functions forward to the program's own accessors
 * so that tests and program share one definition.
 */
#include "support/record_io.h"

#include "base/fatal.h"
#include "centres/internal.h"
#include "driver/driver.h"
#include "files/input_file.h"
#include "files/output_file.h"
#include "files/record_sink.h"
#include "records/edit_pattern.h"
#include "support/temp_dir.h"
#include "umatrix/internal.h"

namespace wftest {

using wfmerge::EditPattern;
using wfmerge::Where;

std::string written_by(const std::function<void(wfmerge::RecordSink&)>& body) {
  {
    wfmerge::OutputFile out("out.txt", Where{"test", 1});
    body(out);
    // Skipped when `body` throws: the exception leaves through here, so `report_of` can wrap this
    // call.
    out.commit(Where{"test", 2});
  }
  return read_file("out.txt");
}

wfmerge::InputFile text_input(const std::string& content, const std::string& name) {
  // Calls that share a name share one path, so two inputs open together need different names.
  write_file(name, content);
  return wfmerge::InputFile(name, Where{"test", 3});
}

std::string report_of(const std::function<void()>& body) {
  try {
    body();
  } catch (const wfmerge::FatalError& e) {
    return e.report();
  }
  return "no failure";
}

// The merges' and the driver's own, so that a test reads what the program
// writes.
const EditPattern& pattern_i6() {
  return wfmerge::centres::count_pattern();
}
const EditPattern& pattern_3i12() {
  return wfmerge::umatrix::counts_pattern();
}
const EditPattern& pattern_kpoint() {
  return wfmerge::umatrix::kpoint_pattern();
}
const EditPattern& pattern_element() {
  return wfmerge::umatrix::element_pattern();
}
const EditPattern& pattern_centre() {
  return wfmerge::centres::centre_pattern();
}
const EditPattern& pattern_atom() {
  return wfmerge::centres::atom_pattern();
}
const EditPattern& pattern_game_over() {
  return wfmerge::banner_pattern();
}

}  // namespace wftest
