// The streamed passes on their own, on every end-to-end case of their mode:
// where the merge succeeds, the streamed pass writes the expected file by
// itself (it does not leave the work to the sequential pass); where the
// merge fails, it gives up and leaves no file behind.
#include "passes/streamed_pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "base/fatal.h"
#include "centres/internal.h"
#include "console/progress.h"
#include "console/warnings.h"
#include "files/output_file.h"
#include "hamiltonian/internal.h"
#include "support/temp_dir.h"
#include "umatrix/internal.h"

namespace {

namespace fs = std::filesystem;
using namespace wfmerge;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Runs `streamed` on the inputs of every end-to-end case of `mode` and
// checks what it leaves; returns how many cases it wrote a file for.
// `declined` names the cases that the streamed pass leaves to the
// statements by design (a value left to the block before).
template <class Streamed>
int every_case(const std::string& mode, const std::string& output, Streamed streamed,
               const std::vector<std::string>& declined = {}) {
  int written = 0;
  for (const auto& e : fs::directory_iterator(E2E_CASES)) {
    const fs::path dir = e.path();
    const auto args = lines_of(wftest::read_file(dir / "args"));
    if (args.empty() || args[0] != mode) continue;
    // Options among the operands are the driver's: those cases are its.
    if (std::any_of(args.begin(), args.end(),
                    [](const std::string& a) { return a.rfind('-', 0) == 0; }))
      continue;
    SCOPED_TRACE(dir.filename().string());
    const int status = std::stoi(wftest::read_file(dir / "expected" / "status"));
    wftest::TempDir work;
    if (fs::exists(dir / "in"))
      for (const auto& f : fs::directory_iterator(dir / "in"))
        fs::copy_file(f.path(), fs::path(work.path()) / f.path().filename());
    Progress progress(-1, false);
    std::unique_ptr<OutputFile> out;
    try {
      OutputFile console("console.txt", Where{"test", 1});
      auto file = std::make_unique<OutputFile>(output, Where{"test", 3}, nullptr,
                                               OutputPlan{0, true, false});
      streamed(std::vector<std::string>(args.begin() + 1, args.end()), console, progress, *file);
      out = std::move(file);
    } catch (const FatalError&) {
    } catch (const QuietStop&) {
    } catch (const StreamAbandoned&) {
    }
    if (status != 0 ||
        std::find(declined.begin(), declined.end(), dir.filename()) != declined.end()) {
      EXPECT_EQ(nullptr, out);
      continue;
    }
    EXPECT_NE(nullptr, out);
    if (!out) continue;
    out->commit(Where{"test", 2});
    EXPECT_EQ(wftest::read_file(dir / "expected" / output), wftest::read_file(output));
    ++written;
  }
  return written;
}

TEST(StreamedPass, EveryEndToEndCaseOfModeU) {
  const int written =
      every_case("U", "wann_u.mat", [](auto names, auto& console, auto& progress, auto& out) {
        Warnings warn(-1);  // advice only; nothing here depends on it
        const umatrix::Plan plan = umatrix::first_pass(names, console, umatrix::Shape::kSquare);
        if (!umatrix::streamable(plan)) throw StreamAbandoned{};
        umatrix::stream(plan, out, progress, warn);
      });
  EXPECT_GE(written, 10);
}

TEST(StreamedPass, EveryEndToEndCaseOfModeCentres) {
  const int written = every_case(
      "centres", "wann_centres.xyz", [](auto names, auto& console, auto& progress, auto& out) {
        centres::stream(centres::first_pass(names, console, nullptr), out, progress, nullptr);
      });
  EXPECT_GE(written, 8);
}

TEST(StreamedPass, EveryEndToEndCaseOfModeHr) {
  const int written = every_case("hr", "wann_hr.dat",
                                 [](auto names, auto& console, auto&, auto& out) {
                                   const hamiltonian::Plan plan =
                                       hamiltonian::first_pass(names, console, "wann_hr.dat");
                                   if (!hamiltonian::streamable(plan)) throw StreamAbandoned{};
                                   hamiltonian::stream(plan, out);
                                 },
                                 {"hr_null_from_block_before"});
  EXPECT_GE(written, 8);
}

}  // namespace
