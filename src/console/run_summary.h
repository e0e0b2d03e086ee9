// What a run did, gathered for the summary a program can read (--summary):
// the blocks, the totals, the warnings, the merged file and the pass that
// wrote it. The merges fill it as they go; the driver writes it out.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace wfmerge {

struct RunSummary {
  // Counts by name, in the order a merge's summarise() gives them.
  using Counts = std::vector<std::pair<std::string, std::int64_t>>;
  struct Block {
    std::string name;  // as given
    std::uint64_t bytes = 0;
    Counts counts;
    bool counted = false;  // bytes and counts known: pass 1 read the block
  };
  struct Warning {
    std::string kind;                   // a stable identifier: "fewer-kpoints", "name-order", ...
    std::vector<std::int64_t> blocks;   // block numbers, 1 for the first; 0: the merge as a whole
    std::vector<std::string> messages;  // the lines about the blocks named on standard error
  };

  std::string file;  // where the summary is to be written ("-": standard output); empty: nowhere
  std::string mode;
  // The mode's counts (Mode::counts), which each block and the totals have,
  // null where not yet counted; the blocks as given, before pass 1 counts
  // them.
  std::vector<std::string> count_keys;
  void expect(const char* counts, const std::vector<std::string>& names) {
    count_keys.clear();
    for (const char* p = counts; *p != '\0';) {
      const char* end = p;
      while (*end != '\0' && *end != ' ') ++end;
      count_keys.emplace_back(p, end);
      p = *end == ' ' ? end + 1 : end;
    }
    blocks.clear();
    for (const std::string& name : names) blocks.push_back({name, 0, {}, false});
  }
  std::vector<Block> blocks;
  Counts totals;
  std::vector<Warning> warnings;
  std::string output;              // the merged file's name
  std::uint64_t output_bytes = 0;  // once it is in place
  std::string pass;                // "streamed" or "sequential", once written

  // Mode all: one summary of each kind of the block set that was merged
  // (or begun), in order; `kind_name` names it ("u", "hr", ...) and `placed`
  // says whether its merged file was put in place.
  std::vector<RunSummary> kinds;
  std::string kind_name;
  bool placed = false;

  // A warning of `kind` about `block`; `message` is its line where one was
  // written, else empty.
  void warning(const std::string& kind, std::int64_t block, const std::string& message) {
    Warning* w = nullptr;
    for (Warning& each : warnings)
      if (each.kind == kind) w = &each;
    if (w == nullptr) w = &warnings.emplace_back(Warning{kind, {}, {}});
    w->blocks.push_back(block);
    if (!message.empty()) w->messages.push_back(message);
  }
};

}  // namespace wfmerge
