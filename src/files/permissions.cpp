#include "files/permissions.h"

#include <unistd.h>
#if WFMERGE_HAVE_LINUX_XATTR
#include <sys/xattr.h>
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
#else
// Elsewhere the ACL calls differ from system to system: the mode bits alone
// are copied.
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
