// The permissions of a merged file that replaces an existing one.
#pragma once

#include <sys/stat.h>

#include <string>

namespace wfmerge {

// Gives the new file open as `fd` the owner, group, permission bits and
// access ACL of the file `old` (examined as `st`), as far as the process may
// set them: a replaced result stays shared as it was. A file system
// without ACLs is no error. The ACL is copied on Linux only.
void copy_permissions(int fd, const std::string& old, const struct stat& st);

}  // namespace wfmerge
