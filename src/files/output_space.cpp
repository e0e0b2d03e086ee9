// The space of an output file, reserved before it is written.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>

#include "files/output_file.h"

namespace wfmerge {

// The file's blocks taken before its first byte is written: a merge that
// cannot fit is refused at once, and the file is laid out in one piece.
// Linux's fallocate() keeps the file's length at 0 until it is written, and
// gives back what steps ahead took beyond it. Elsewhere posix_fallocate()
// sets the file's length to what it reserves, and commit() trims it to the
// bytes written. Where the file system cannot reserve, the file is written
// without.
namespace {

// Whether a file of `size` bytes would pass the process's file-size limit:
// its writes then meet the limit and report it, and space it could never
// fill is not taken.
bool beyond_size_limit(std::uint64_t size) {
  struct rlimit limit;
  return ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
         size > limit.rlim_cur;
}

// Whether a reservation sets the file's length (posix_fallocate), so that
// commit() must trim it to the bytes written.
constexpr bool kReservationSetsLength = !WFMERGE_HAVE_FALLOCATE;

// Blocks of `fd` from `from` to `to` taken: 0, or errno. Without
// fallocate() the file's length becomes `to`.
int allocate_range(int fd, std::uint64_t from, std::uint64_t to) {
  if (to > static_cast<std::uint64_t>(INT64_MAX)) return EFBIG;
  int err;
  do {
#if WFMERGE_HAVE_FALLOCATE
    err = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(from),
                      static_cast<off_t>(to - from)) == 0
              ? 0
              : errno;
#elif WFMERGE_HAVE_POSIX_FALLOCATE
    err = ::posix_fallocate(fd, static_cast<off_t>(from), static_cast<off_t>(to - from));
#else
    (void)fd, (void)from;
    err = EOPNOTSUPP;
#endif
  } while (err == EINTR);
  return err;
}

bool cannot_reserve(int err) {
  return err == EOPNOTSUPP || err == ENOSYS || err == EINVAL;
}

}  // namespace

void OutputFile::reserve_space(Where where, std::uint64_t size) {
  if (size == 0 || beyond_size_limit(size)) return;
  const int err = allocate_range(fd_, 0, size);
  if (err == 0) {
#if WFMERGE_HAVE_FALLOCATE
    // What steps ahead took beyond the file's size is given back (without
    // fallocate(), the trim at commit does it).
    if (reserved_ > size && reserved_ != UINT64_MAX)
      ::fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(size),
                  static_cast<off_t>(reserved_ - size));
#endif
    sized_ = sized_ || kReservationSetsLength;
    reserved_ = size;
    return;
  }
  if (cannot_reserve(err)) return;
  const std::string bytes = size <= static_cast<std::uint64_t>(INT64_MAX)
                                ? std::to_string(size)
                                : "more than " + std::to_string(INT64_MAX);
  fail(where, "cannot reserve " + bytes + " bytes for it: " + errno_text(err));
}

bool OutputFile::extend_reservation(std::uint64_t upto) {
  if (held_ != nullptr || in_place_ || fd_ < 0) return true;
  // Steps that grow with the file, from 8 MiB to 64 MiB: few calls, and
  // never much more taken than the file will hold.
  constexpr std::uint64_t kLeast = std::uint64_t{8} << 20, kMost = std::uint64_t{64} << 20;
  const std::uint64_t step = std::clamp(reserved_, kLeast, kMost);
  const std::uint64_t to = std::max(upto, reserved_ + step);
  if (beyond_size_limit(to)) {
    reserved_ = UINT64_MAX;  // the limit stops the file before the disk does
    return true;
  }
  const int err = allocate_range(fd_, reserved_, to);
  if (err != 0 && !cannot_reserve(err)) return false;
  reserved_ = err == 0 ? to : UINT64_MAX;
  sized_ = sized_ || (err == 0 && kReservationSetsLength);
  return true;
}

// A file whose length the reservation set ends where its bytes end, should
// the merge have written fewer than it reserved.
void OutputFile::trim_to_written(Where where) {
  if (!sized_ || in_place_) return;
  const off_t end = ::lseek(fd_, 0, SEEK_CUR);
  if (end < 0 || ::ftruncate(fd_, end) != 0) {
    const int err = errno;
    close_and_remove();
    fail(where, "write failed: " + errno_text(err));
  }
}

void OutputFile::reserve(std::uint64_t size, Where where) {
  if (held_ != nullptr) return;
  try {
    reserve_space(where, size);
  } catch (FatalError& failure) {
    write_failed(std::move(failure));
  }
}

}  // namespace wfmerge
