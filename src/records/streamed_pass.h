// The attempt at a streamed pass that both merges make before their pass 2
// in the program's order.
//
// A streamed pass writes the whole merged file from the blocks in one go
// and hands it back uncommitted. Whatever goes wrong in it (a FatalError,
// memory, or something it does not read itself, which it signals with
// StreamAbandoned) discards its file: the merge then runs its sequential
// pass, which meets the same input in the statements' own order and reports
// exactly what that order reports.
#pragma once

#include <memory>
#include <new>

#include "records/output_file.h"

namespace wfmerge {

// Thrown by a streamed pass for input that it leaves to the sequential pass.
struct StreamAbandoned {};

// The file that `pass` wrote, or null when it gave up; null without trying
// when the environment asks for the sequential pass (WFMERGE_SEQUENTIAL=1,
// for tests).
template <class Pass>
std::unique_ptr<OutputFile> try_streamed(Pass pass);

// Whether WFMERGE_SEQUENTIAL=1 is set.
bool sequential_asked();

template <class Pass>
std::unique_ptr<OutputFile> try_streamed(Pass pass) {
  if (sequential_asked()) return nullptr;
  try {
    return pass();
  } catch (const FatalError&) {
  } catch (const StreamAbandoned&) {
  } catch (const std::bad_alloc&) {
  }
  return nullptr;
}

}  // namespace wfmerge
