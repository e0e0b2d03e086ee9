// Writes to a descriptor that finish or say why not: the one way every
// layer above writes its bytes.
#pragma once

#include <sys/uio.h>

#include <cstddef>

namespace wfmerge {

// Writes the spans, retrying after short writes and interruptions; returns 0
// or the errno of the failure, with `written` (where given) set to the
// bytes written before it. The spans are used up as they are written.
int write_spans(int fd, iovec* iov, std::size_t count, std::size_t* written = nullptr);

// The same for one span.
int write_all(int fd, const char* data, std::size_t size);

}  // namespace wfmerge
