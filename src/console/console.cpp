/*
 * Removes the progress line, if there is one, before console output is written.
 */
#include "console/console.h"

#include <unistd.h>

namespace wfmerge {

Console::Console(Progress* progress) : RecordSink(STDOUT_FILENO, true), progress_(progress) {}

void Console::writing() {
  if (progress_ != nullptr) progress_->clear();
}

}  // namespace wfmerge
