// Advice about a merge that runs but is probably not what its user meant:
// one line each on standard error, "wfmerge: warning: ...". A warning never
// changes the console, the merged file or the exit status, unless the run
// is strict: then each is written as "wfmerge: error: ..." and flush()
// refuses the run (Refusal).
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "console/progress.h"
#include "console/run_summary.h"

namespace wfmerge {

class Warnings {
 public:
  // Written to `fd`, after the progress line (if shown) has been removed.
  explicit Warnings(int fd, Progress* progress = nullptr, bool strict = false,
                    RunSummary* summary = nullptr)
      : fd_(fd), progress_(progress), strict_(strict), summary_(summary) {}
  // Whatever is still held is written when the merge ends, however it ends.
  ~Warnings() { write_pending(); }
  Warnings(const Warnings&) = delete;
  Warnings& operator=(const Warnings&) = delete;

  // The blocks a kind of warning names; of any more, one line gives the
  // count, so that thousands of blocks cannot flood the terminal.
  static constexpr int kNamedPerKind = 5;

  // A kind of warning: `id` names it in the summary, stable from release
  // to release ("name-order"); `blocks` is what the blocks of
  // that kind have in common, as it reads after "and 7 more blocks ":
  // "whose number is lower than the block's before".
  struct Kind {
    const char* id;
    const char* blocks;
  };
  // A warning of `kind` about block number `block` (0: the merge as a
  // whole). Each block and kind is warned of once, however often it is
  // found: a streamed pass that falls back meets the same again.
  void add(std::int64_t block, Kind kind, const std::string& text);
  // Advice about how the run goes rather than about its blocks (it reads
  // them in full first): a warning even in a strict run.
  void advise(const std::string& text);
  // Advice is not given in this run (--quiet).
  void no_advice() { advice_ = false; }
  // Whether the run is refused where it would warn.
  bool strict() const { return strict_; }
  // Writes the warnings collected and not yet written, and for each kind
  // with blocks beyond those named, how many more. In a strict run that
  // has written any, throws Refusal.
  void flush();

 private:
  // Writes what is pending; how many lines about the blocks.
  int write_pending();

  int fd_;
  Progress* progress_;
  bool strict_;
  bool advice_ = true;
  RunSummary* summary_;
  int refused_ = 0;  // lines written that refuse a strict run
  std::set<std::pair<std::int64_t, std::string>> given_;
  std::map<std::string, int> named_;             // lines per kind so far
  std::map<std::string, std::int64_t> unnamed_;  // blocks beyond them, not yet counted out
  std::vector<std::string> pending_;
};

// "block 3 ("b3.mat")": how a warning names block number `number`.
std::string block_label(std::size_t number, const std::string& name);

}  // namespace wfmerge
