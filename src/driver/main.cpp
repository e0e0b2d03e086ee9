// wfmerge: joins per-block Wannier-function files into one file.
#include "driver/command_line.h"
#include "driver/driver.h"
#include "records/records.h"

int main(int argc, char** argv) {
  wfmerge::capture_command_line(argc, argv);
  wfmerge::install_signal_handlers();
  wfmerge::run_driver();
  wfmerge::normal_end();
}
