// The space of an output file, reserved before it is written.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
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

// What a step reserved ahead leaves free at the least.
constexpr std::uint64_t kLeastFree = std::uint64_t{1} << 20;

bool cannot_reserve(int err) {
  return err == EOPNOTSUPP || err == ENOSYS || err == EINVAL;
}

// The bytes that the file system of `fd` has free for this process, or
// UINT64_MAX where it cannot say.
std::uint64_t free_space(int fd) {
  struct statvfs vfs;
  if (::fstatvfs(fd, &vfs) != 0 || vfs.f_frsize == 0) return UINT64_MAX;
  const std::uint64_t blocks = vfs.f_bavail, size = vfs.f_frsize;
  return blocks > UINT64_MAX / size ? UINT64_MAX : blocks * size;
}

// The length of the file `fd` into `length`; false where it cannot be had.
bool length_of(int fd, std::uint64_t& length) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  length = static_cast<std::uint64_t>(st.st_size);
  return true;
}

// Gives back the blocks of `fd` taken beyond `end`, its length, up to `to`.
// Linux keeps them beyond the length: a hole punched there frees them on
// the file systems that punch past the end, and a truncation to the length
// on those that free what lies past it. Elsewhere the length itself is cut.
void give_back_beyond(int fd, std::uint64_t end, std::uint64_t to) {
#if WFMERGE_HAVE_FALLOCATE
  if (to > end && to <= static_cast<std::uint64_t>(INT64_MAX))
    ::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(end),
                static_cast<off_t>(to - end));
#else
  (void)to;
#endif
  ::ftruncate(fd, static_cast<off_t>(end));
}

}  // namespace

// Whether a file of `size` bytes would pass the process's file-size limit:
// its writes then meet the limit and report it, and space it could never
// fill is not taken. The limit is looked up once per file.
bool OutputFile::beyond_size_limit(std::uint64_t size) {
  if (!size_limit_known_) {
    struct rlimit limit;
    size_limit_ = ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                      ? static_cast<std::uint64_t>(limit.rlim_cur)
                      : UINT64_MAX;
    size_limit_known_ = true;
  }
  return size > size_limit_;
}

void OutputFile::reserve_space(Where where, std::uint64_t size) {
  // Steps ahead may have reserved it all already.
  if (size == 0 || (size <= reserved_ && !unreservable_) || beyond_size_limit(size)) return;
  // A file that cannot fit in what the file system has free is refused
  // without asking for it: a reservation that the system tries and cannot
  // complete holds what it took until the file goes, and a file system
  // that cannot reserve would be filled to its last byte by the writes.
  std::uint64_t have = reserved_;
  if (unreservable_ && !length_of(fd_, have)) have = 0;
  const std::uint64_t free = free_space(fd_);
  int err = size - std::min(have, size) > free ? ENOSPC : 0;
  if (err == 0 && !unreservable_) err = allocate_range(fd_, 0, size);
  if (err == 0 && unreservable_) return;
  if (err == 0) {
    // What steps ahead took beyond the file's size is given back at the
    // commit, where the file has its length.
    sized_ = sized_ || kReservationSetsLength;
    reserved_ = size;
    return;
  }
  if (cannot_reserve(err)) {
    unreservable_ = true;
    return;
  }
  const std::string bytes = size <= static_cast<std::uint64_t>(INT64_MAX)
                                ? std::to_string(size)
                                : "more than " + std::to_string(INT64_MAX);
  fail(where, "cannot reserve " + bytes + " bytes for it: " + errno_text(err));
}

bool OutputFile::extend_reservation(std::uint64_t upto) {
  if (held_ != nullptr || in_place_ || fd_ < 0) return true;
  // Steps that double what is reserved, up to 64 MiB at a time: few calls,
  // and a small merge takes no more than it asks for.
  constexpr std::uint64_t kMost = std::uint64_t{64} << 20;
  std::uint64_t to = std::max(upto, reserved_ + std::min(reserved_, kMost));
  if (beyond_size_limit(to)) {
    reserved_ = UINT64_MAX;  // the limit stops the file before the disk does
    return true;
  }
  // Never more than half of what the file system has free in one step, nor
  // so much that less than kLeastFree is left (or less than it had, where
  // that is less): other writers never find it full on account of a step
  // ahead, even while a merge too large for it fails.
  const std::uint64_t free = free_space(fd_);
  const std::uint64_t most = std::min(free / 2, free > kLeastFree ? free - kLeastFree : 0);
  if (unreservable_) {
    // Nothing can be taken ahead: the file's own bytes take the space as
    // they are written. Up to `to` they may, where they leave as much.
    std::uint64_t length = 0;
    if (!length_of(fd_, length)) return true;
    const std::uint64_t spare = free > kLeastFree ? free - kLeastFree : 0;
    if (to - std::min(to, length) > spare) {
      if (upto - std::min(upto, length) > spare) return false;
      to = length + spare;
    }
    reserved_ = to;
    return true;
  }
  if (to - reserved_ > most) {
    if (upto - reserved_ > most) return false;
    to = reserved_ + most;
  }
  // The length to go back to where the step fails: from before the step
  // where a reservation sets the length (it may have set part of it);
  // fallocate() keeps it, so it is looked up only if the step fails.
  std::uint64_t length = 0;
  bool known = kReservationSetsLength && length_of(fd_, length);
  const int err = allocate_range(fd_, reserved_, to);
  if (err != 0 && !cannot_reserve(err)) {
    if (!kReservationSetsLength) known = length_of(fd_, length);
    // What the failed step took is given back before the run goes on.
    if (known) {
      give_back_beyond(fd_, length, to);
      if (!kReservationSetsLength) reserved_ = length;  // the steps before went with it
    }
    return false;
  }
  if (err != 0) {  // the file system cannot reserve: the writes take it
    unreservable_ = true;
    return extend_reservation(upto);
  }
  reserved_ = to;
  most_reserved_ = std::max(most_reserved_, to);
  sized_ = sized_ || kReservationSetsLength;
  return true;
}

// The file ends where its bytes end, and what was reserved beyond them is
// given back: a file whose length the reservation set is cut to them, and
// the blocks that steps ahead took past them are freed.
void OutputFile::trim_to_written(Where where) {
  if (in_place_) return;
  if (sized_) {
    const off_t end = ::lseek(fd_, 0, SEEK_CUR);
    if (end < 0 || ::ftruncate(fd_, end) != 0) {
      const int err = errno;
      close_and_remove();
      fail(where, "write failed: " + errno_text(err));
    }
  }
  // The length is the bytes written: fallocate() kept it.
  std::uint64_t end = 0;
  if (!kReservationSetsLength && most_reserved_ > 0 && length_of(fd_, end) && most_reserved_ > end)
    give_back_beyond(fd_, end, most_reserved_);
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
