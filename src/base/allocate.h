// Arrays whose size comes from the input: obtained zero-filled from the
// system, with the allocation report when it refuses.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "base/fatal.h"

namespace wfmerge {

struct FreeStorage {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using HeapArray = std::unique_ptr<T[], FreeStorage>;

// Zero-filled storage of `bytes` bytes; 1 byte is asked for when `bytes` is
// 0. When the system refuses: FatalError::allocation naming `bytes`.
void* allocate_bytes(std::uint64_t bytes, Where where);

// An array of a trivial type T in such storage; `bytes` is the size the
// caller computed, which the report names.
template <class T>
HeapArray<T> allocate_array(std::uint64_t bytes, Where where) {
  return HeapArray<T>(static_cast<T*>(allocate_bytes(bytes, where)));
}

}  // namespace wfmerge
