// Test support: a small file system of its own (tmpfs), mounted for one
// test; none where the tests may not mount one.
#pragma once

#include <sys/mount.h>

#include <filesystem>
#include <string>

namespace wftest {

class SmallFileSystem {
 public:
  // `options` as mount(8) takes them: "size=1m".
  explicit SmallFileSystem(const std::string& dir, const char* options = "size=1m") : dir_(dir) {
    std::filesystem::create_directory(dir_);
    mounted_ = ::mount("tmpfs", dir_.c_str(), "tmpfs", 0, options) == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::string dir_;
  bool mounted_ = false;
};

}  // namespace wftest
