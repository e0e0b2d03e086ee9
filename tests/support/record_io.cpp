#include "support/record_io.h"

#include "records/records.h"
#include "support/temp_dir.h"

namespace wftest {

using wfmerge::Where;

std::string written_by(const std::function<void()>& body) {
  wfmerge::open_output("out.txt", Where{"test", 1});
  body();
  wfmerge::close_stream(wfmerge::output_stream(), Where{"test", 2});
  return read_file("out.txt");
}

void open_text_input(const std::string& content) {
  write_file("in.txt", content);
  wfmerge::open_input(wfmerge::Text256("in.txt"), Where{"test", 3});
}

void close_input() {
  wfmerge::close_stream(wfmerge::input_stream(), Where{"test", 4});
}

}  // namespace wftest
