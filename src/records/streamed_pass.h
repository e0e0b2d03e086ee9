// The attempt at a streamed pass that both merges make before their pass 2
// in the program's order.
//
// A streamed pass writes the whole merged file from the blocks in one go
// and hands it back uncommitted. A fault of a block (a FatalError, or
// something it does not read itself, which it signals with StreamAbandoned)
// discards its file: the merge then runs its sequential pass, which meets
// the same input in the statements' own order and reports exactly what
// that order reports. A block file that changed during the merge ends the
// run at once (BlockChanged). Anything else that keeps a valid merge from
// streaming (memory, descriptors) is said in one warning before the
// sequential pass runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string_view>

#include "records/input_file.h"
#include "records/output_file.h"
#include "records/warnings.h"

namespace wfmerge {

// Thrown by a streamed pass for input that it leaves to the sequential pass.
struct StreamAbandoned {};

// Thrown by a streamed pass for a block file that is no longer what pass 1
// found: the block's place in the merge (0 for the first) and the report.
// The merge writes the console lines that the program's order writes before
// it meets the end of that block, then reports.
struct BlockChanged {
  std::size_t block;
  FileChanged error;
};

// The file that `pass` wrote, or null when it gave up; null without trying
// when the environment asks for the sequential pass (WFMERGE_SEQUENTIAL=1,
// for tests). `give_up(why)` is told when the pass gave up for something
// other than a fault of a block.
template <class Pass, class GiveUp>
std::unique_ptr<OutputFile> try_streamed(Pass pass, GiveUp give_up);

// Whether WFMERGE_SEQUENTIAL=1 is set.
bool sequential_asked();

// The warning that `output` is written by the sequential pass, for `why`,
// which holds `bytes` of memory.
void warn_not_streamed(Warnings& warn, std::string_view output, std::string_view why,
                       std::uint64_t bytes);

template <class Pass, class GiveUp>
std::unique_ptr<OutputFile> try_streamed(Pass pass, GiveUp give_up) {
  if (sequential_asked()) return nullptr;
  try {
    return pass();
  } catch (const BlockChanged&) {
    throw;
  } catch (const OutOfDescriptors&) {
    give_up("the process may not open another file");
  } catch (const FatalError&) {
  } catch (const StreamAbandoned&) {
  } catch (const std::bad_alloc&) {
    give_up("memory ran out");
  }
  return nullptr;
}

}  // namespace wfmerge
