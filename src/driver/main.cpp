// wfmerge: joins per-block Wannier-function files into one file.
#include <exception>
#include <new>

#include "driver/command_line.h"
#include "driver/driver.h"
#include "records/records.h"

int main(int argc, char** argv) {
  wfmerge::capture_command_line(argc, argv);
  wfmerge::install_signal_handlers();
  try {
    wfmerge::run_driver();
  } catch (const std::bad_alloc&) {
    wfmerge::fatal_internal("out of memory for the program's own bookkeeping");
  } catch (const std::exception& e) {
    wfmerge::fatal_internal(e.what());
  }
  wfmerge::normal_end();
}
