#include "base/allocate.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace wfmerge {

void* allocate_bytes(std::uint64_t bytes, Where where) {
  const std::uint64_t ask = bytes == 0 ? 1 : bytes;
  void* p = nullptr;
  errno = 0;
  // No object may be larger than the largest pointer difference.
  if (ask <= static_cast<std::uint64_t>(PTRDIFF_MAX))
    p = std::calloc(1, static_cast<std::size_t>(ask));
  if (p == nullptr) throw FatalError::allocation(where, bytes, errno != 0 ? errno : ENOMEM);
  return p;
}

}  // namespace wfmerge
