# What the system offers beyond POSIX, found by trying it. Each finding is a
# definition WFMERGE_HAVE_<NAME> of 1 or 0 for the code, which has a POSIX
# way for every 0. WFMERGE_PORTABLE sets every Linux-only one to 0, so that
# those ways are built and tested here too.
include(CheckCXXSourceCompiles)
include(CheckCXXSymbolExists)

option(WFMERGE_PORTABLE "Build the POSIX fallback of every Linux-only call (to test them on Linux)" OFF)

# Linux-only: files without a name (O_TMPFILE), descriptors that only
# locate (O_PATH), space reserved without a change of size and given back
# (fallocate), getrandom, getdents64, /proc/self/fd and /proc/self/status, ACLs as
# extended attributes with Linux's calls.
check_cxx_symbol_exists(O_TMPFILE fcntl.h WFMERGE_FOUND_O_TMPFILE)
check_cxx_symbol_exists(O_PATH fcntl.h WFMERGE_FOUND_O_PATH)
check_cxx_source_compiles("
#include <fcntl.h>
int main() { return ::fallocate(0, FALLOC_FL_KEEP_SIZE | FALLOC_FL_PUNCH_HOLE, 0, 1); }"
  WFMERGE_FOUND_FALLOCATE)
check_cxx_source_compiles("
#include <sys/random.h>
int main() { unsigned char b[4]; return static_cast<int>(::getrandom(b, sizeof b, GRND_NONBLOCK)); }"
  WFMERGE_FOUND_GETRANDOM)
# A directory listed through a descriptor already open on it.
check_cxx_source_compiles("
#include <dirent.h>
int main() { char b[64]; return static_cast<int>(::getdents64(0, b, sizeof b)); }"
  WFMERGE_FOUND_GETDENTS64)
# /proc/self/fd and /proc/self/status as Linux lays them out.
check_cxx_source_compiles("
#if !defined(__linux__)
#error not Linux
#endif
int main() { return 0; }" WFMERGE_FOUND_PROC_SELF)
check_cxx_source_compiles("
#include <sys/xattr.h>
#include <cerrno>
int main() {
  char b[8];
  const long n = ::getxattr(\"/\", \"system.posix_acl_access\", b, sizeof b);
  return n < 0 && errno == ENODATA ? ::fsetxattr(0, \"a\", b, 0, 0) : ::fremovexattr(0, \"a\");
}" WFMERGE_FOUND_LINUX_XATTR)

# POSIX, though not on every system.
check_cxx_symbol_exists(posix_fallocate fcntl.h WFMERGE_FOUND_POSIX_FALLOCATE)
check_cxx_source_compiles("
#include <unistd.h>
#if __has_include(<sys/random.h>)
#include <sys/random.h>
#endif
int main() { unsigned char b[4]; return ::getentropy(b, sizeof b); }" WFMERGE_FOUND_GETENTROPY)

# The ACL calls of the withdrawn POSIX.1e draft (in the C library on the
# BSDs, in libacl on Linux): how a replaced file's ACL is copied where
# Linux's extended-attribute calls are not used, and only there.
find_library(WFMERGE_ACL_LIBRARY acl)
if(WFMERGE_ACL_LIBRARY)
  set(CMAKE_REQUIRED_LIBRARIES ${WFMERGE_ACL_LIBRARY})
endif()
check_cxx_source_compiles("
#include <sys/types.h>
#include <sys/acl.h>
int main() {
  acl_t a = acl_get_file(\"/\", ACL_TYPE_ACCESS);
  const int r = a != nullptr ? acl_set_fd(0, a) : -1;
  acl_free(a);
  return r;
}" WFMERGE_FOUND_POSIX_ACL)
unset(CMAKE_REQUIRED_LIBRARIES)

set(wfmerge_linux_only O_TMPFILE O_PATH FALLOCATE GETRANDOM GETDENTS64 PROC_SELF LINUX_XATTR)
set(wfmerge_posix POSIX_FALLOCATE GETENTROPY POSIX_ACL)
set(WFMERGE_PLATFORM_DEFINITIONS "")
foreach(name IN LISTS wfmerge_linux_only wfmerge_posix)
  set(have 0)
  if(WFMERGE_FOUND_${name})
    set(have 1)
  endif()
  if(WFMERGE_PORTABLE AND name IN_LIST wfmerge_linux_only)
    set(have 0)
  endif()
  if(name STREQUAL "POSIX_ACL" AND WFMERGE_HAVE_LINUX_XATTR_VALUE)
    set(have 0)
  endif()
  if(name STREQUAL "LINUX_XATTR")
    set(WFMERGE_HAVE_LINUX_XATTR_VALUE ${have})
  endif()
  if(name STREQUAL "POSIX_ACL")
    set(WFMERGE_HAVE_POSIX_ACL_VALUE ${have})
  endif()
  list(APPEND WFMERGE_PLATFORM_DEFINITIONS WFMERGE_HAVE_${name}=${have})
endforeach()
# The library of the ACL calls, where they are used and are not the C
# library's.
set(WFMERGE_PLATFORM_LIBRARIES "")
if(WFMERGE_HAVE_POSIX_ACL_VALUE AND WFMERGE_ACL_LIBRARY)
  set(WFMERGE_PLATFORM_LIBRARIES ${WFMERGE_ACL_LIBRARY})
endif()
message(STATUS "wfmerge platform: ${WFMERGE_PLATFORM_DEFINITIONS}")
