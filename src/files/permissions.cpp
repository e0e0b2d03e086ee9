#include "files/permissions.h"

#include <unistd.h>
#if WFMERGE_HAVE_LINUX_XATTR
#include <sys/xattr.h>
#elif WFMERGE_HAVE_POSIX_ACL
#include <sys/acl.h>
#include <sys/types.h>
#endif

#include <cerrno>

namespace wfmerge {

namespace {

#if WFMERGE_HAVE_LINUX_XATTR
// Where the system keeps a file's access ACL.
constexpr const char* kAccessAcl = "system.posix_acl_access";

// The access ACL of `old` copied to `fd`, or removed from it where `old`
// has none (the directory's default ACL may have given the new file one).
// An ACL is a few entries of 8 bytes; a larger one than fits here is
// copied through the heap.
void copy_access_acl(int fd, const std::string& old) {
  char small[1024];
  ssize_t n = ::getxattr(old.c_str(), kAccessAcl, small, sizeof small);
  if (n >= 0) {
    ::fsetxattr(fd, kAccessAcl, small, static_cast<std::size_t>(n), 0);
  } else if (errno == ERANGE) {
    const ssize_t need = ::getxattr(old.c_str(), kAccessAcl, nullptr, 0);
    if (need > 0) {
      std::string big(static_cast<std::size_t>(need), '\0');
      n = ::getxattr(old.c_str(), kAccessAcl, big.data(), big.size());
      if (n >= 0) ::fsetxattr(fd, kAccessAcl, big.data(), static_cast<std::size_t>(n), 0);
    }
  } else if (errno == ENODATA) {
    ::fremovexattr(fd, kAccessAcl);
  }
}
#elif WFMERGE_HAVE_POSIX_ACL
// The access ACL of `old` set on `fd`, through the ACL calls of the POSIX.1e
// draft. A file without entries of its own gives the three of its mode
// bits, so the new file loses what the directory's default ACL gave it, as
// with the extended attributes above. Where the file system has no ACLs
// the calls fail, and the mode bits copied before stand.
void copy_access_acl(int fd, const std::string& old) {
  acl_t acl = ::acl_get_file(old.c_str(), ACL_TYPE_ACCESS);
  if (acl == nullptr) return;
  ::acl_set_fd(fd, acl);
  ::acl_free(acl);
}
#else
// Elsewhere there are no ACL calls to copy with: the mode bits alone are.
void copy_access_acl(int, const std::string&) {}
#endif

}  // namespace

void copy_permissions(int fd, const std::string& old, const struct stat& st) {
  // The owner first: a change of owner may clear set-id bits.
  if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
    [[maybe_unused]] const int ignored = ::fchown(fd, static_cast<uid_t>(-1), st.st_gid);
  }
  ::fchmod(fd, st.st_mode & 07777);
  copy_access_acl(fd, old);
}

}  // namespace wfmerge
