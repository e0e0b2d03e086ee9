/*
 * Takes the outputs in order, comparing each with those before it and then, if flagged, with the
 * blocks; the first clash throws, and the later output is the one told to change.
 */
#include "files/run_files.h"

#include "base/fatal.h"
#include "files/target.h"

namespace wfmerge {

void check_run_files(std::span<const NamedOutput> outputs, std::span<const std::string> blocks) {
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const NamedOutput& out = outputs[i];
    for (std::size_t j = 0; j < i; ++j) {
      // same_output() finds two empty names equal, so without the first test two unnamed outputs
      // would be refused.
      if (outputs[j].name.empty() || !same_output(out.name, outputs[j].name)) continue;
      throw FatalError::usage("wfmerge: " + out.what + " " + quoted(out.name) + " and " +
                              outputs[j].what + " are the same file; give " + out.what +
                              " a name of its own\n");
    }
    if (!out.never_a_block) continue;
    // The result counts from 1: a match with blocks[2] gives 3, reported as block 3.
    if (const std::size_t b = input_named_as(out.name, blocks); b != 0)
      throw FatalError::usage("wfmerge: " + out.what + " " + quoted(out.name) +
                              " is the file of block " + std::to_string(b) + ", " +
                              quoted(blocks[b - 1]) +
                              ", which this run reads and never writes; give " + out.what +
                              " a name of its own" + out.hint + "\n");
  }
}

}  // namespace wfmerge
