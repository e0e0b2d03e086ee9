// Test support: a mode's streamed pass run by itself on the inputs of every
// end-to-end case of the mode. Where the merge succeeds, the streamed pass
// must write the expected file by itself (it does not leave the work to
// the sequential pass); where the merge fails, it gives up and leaves no
// file behind.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/fatal.h"
#include "console/progress.h"
#include "files/output_file.h"
#include "passes/streamed_pass.h"
#include "support/cases.h"
#include "support/temp_dir.h"

namespace wftest {

// Runs `streamed` on the inputs of every end-to-end case of `mode` and
// checks what it leaves; returns how many cases it wrote a file for.
// `declined` names the cases that the streamed pass leaves to the
// statements by design (a value left to the block before).
template <class Streamed>
int every_case(const std::string& mode, const std::string& output, Streamed streamed,
               const std::vector<std::string>& declined = {}) {
  int written = 0;
  for (const std::filesystem::path& dir : case_dirs()) {
    const auto args = lines_of(read_file(dir / "args"));
    if (args.empty() || args[0] != mode) continue;
    // Options among the operands are the driver's: those cases are its.
    if (std::any_of(args.begin(), args.end(),
                    [](const std::string& a) { return a.rfind('-', 0) == 0; }))
      continue;
    SCOPED_TRACE(dir.filename().string());
    const int status = std::stoi(read_file(dir / "expected" / "status"));
    TempDir work;
    if (std::filesystem::exists(dir / "in"))
      for (const auto& f : std::filesystem::directory_iterator(dir / "in"))
        std::filesystem::copy_file(f.path(),
                                   std::filesystem::path(work.path()) / f.path().filename());
    wfmerge::Progress progress(-1, false);
    std::unique_ptr<wfmerge::OutputFile> out;
    try {
      wfmerge::OutputFile console("console.txt", wfmerge::Where{"test", 1});
      auto file = std::make_unique<wfmerge::OutputFile>(output, wfmerge::Where{"test", 3}, nullptr,
                                                        wfmerge::OutputPlan{0, true, false});
      streamed(std::vector<std::string>(args.begin() + 1, args.end()), console, progress, *file);
      out = std::move(file);
    } catch (const wfmerge::FatalError&) {
    } catch (const wfmerge::QuietStop&) {
    } catch (const wfmerge::StreamAbandoned&) {
    }
    if (status != 0 ||
        std::find(declined.begin(), declined.end(), dir.filename()) != declined.end()) {
      EXPECT_EQ(nullptr, out);
      continue;
    }
    EXPECT_NE(nullptr, out);
    if (!out) continue;
    out->commit(wfmerge::Where{"test", 2});
    EXPECT_EQ(read_file(dir / "expected" / output), read_file(output));
    ++written;
  }
  return written;
}

}  // namespace wftest
