#include "support/record_io.h"

#include "base/fatal.h"
#include "files/input_file.h"
#include "files/output_file.h"
#include "files/record_sink.h"
#include "records/edit_pattern.h"
#include "support/temp_dir.h"

namespace wftest {

using wfmerge::EditPattern;
using wfmerge::Where;

std::string written_by(const std::function<void(wfmerge::RecordSink&)>& body) {
  {
    wfmerge::OutputFile out("out.txt", Where{"test", 1});
    body(out);
    out.commit(Where{"test", 2});
  }
  return read_file("out.txt");
}

wfmerge::InputFile text_input(const std::string& content, const std::string& name) {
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

#define WFTEST_PATTERN(name, text)                            \
  const EditPattern& name() {                                 \
    static const EditPattern p = EditPattern::constant(text); \
    return p;                                                 \
  }
WFTEST_PATTERN(pattern_i6, "(i6)")
WFTEST_PATTERN(pattern_3i12, "(3I12)")
WFTEST_PATTERN(pattern_kpoint, "(f15.10,sp,f15.10,sp,f15.10)")
WFTEST_PATTERN(pattern_element, "(f15.10,sp,f15.10)")
WFTEST_PATTERN(pattern_centre, "(\"X\",6x,3(f14.8,3x))")
WFTEST_PATTERN(pattern_atom, "(a2,5x,3(f14.8,3x))")
WFTEST_PATTERN(pattern_game_over, "(/, \" GAME OVER\", /)")
#undef WFTEST_PATTERN

}  // namespace wftest
