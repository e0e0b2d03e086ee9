// Standard output, the console of the program's lines.
#pragma once

#include <string>

#include "console/progress.h"
#include "files/record_sink.h"

namespace wfmerge {

// Standard output; every record reaches it as soon as it is written, after
// the progress line (when one is shown) has been removed.
class Console final : public RecordSink {
 public:
  explicit Console(Progress* progress = nullptr);

 private:
  std::string subject() const override { return "standard output"; }
  void writing() override;
  Progress* progress_;
};

}  // namespace wfmerge
