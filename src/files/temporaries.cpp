#include "files/temporaries.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#if __has_include(<sys/random.h>)  // getrandom(); getentropy() on some systems
#include <sys/random.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <vector>

namespace wfmerge {

namespace {

constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kRandom = 6;
constexpr std::string_view kMark = ".wfmerge-";

bool is_temporary_name(std::string_view name, std::string_view prefix) {
  if (name.size() != prefix.size() + kRandom || name.substr(0, prefix.size()) != prefix)
    return false;
  for (char c : name.substr(prefix.size()))
    if (std::strchr(kChars, c) == nullptr || c == '\0') return false;
  return true;
}

// An empty temporary file younger than this may belong to a run that has
// made it and not yet locked it.
constexpr time_t kYoung = 60;

}  // namespace

std::string temporary_prefix(const std::string& base) {
  // No file system's limit is looked up: a name beyond it is refused when
  // the file is made, and cannot stand in the directory meanwhile.
  if (base.empty() || base.size() + kMark.size() + kRandom > NAME_MAX) return std::string(kMark);
  return base + std::string(kMark);
}

std::string temporary_name(const std::string& prefix) {
  std::string name = prefix;
  unsigned char bytes[kRandom];
#if WFMERGE_HAVE_GETRANDOM
  const bool random = ::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) == sizeof bytes;
#elif WFMERGE_HAVE_GETENTROPY
  const bool random = ::getentropy(bytes, sizeof bytes) == 0;
#else
  const bool random = false;
#endif
  // Without random bytes: a mix of the time, the process and a count, as
  // O_EXCL makes a name that is taken no harm, only another try.
  if (!random) {
    static unsigned long long counter = 0;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    unsigned long long mix = static_cast<unsigned long long>(now.tv_nsec) ^
                             (static_cast<unsigned long long>(::getpid()) << 32) ^ ++counter;
    for (unsigned char& b : bytes) {
      mix = mix * 6364136223846793005ULL + 1442695040888963407ULL;
      b = static_cast<unsigned char>(mix >> 56);
    }
  }
  for (unsigned char b : bytes) name += kChars[b % (sizeof kChars - 1)];
  return name;
}

void lock_temporary(int fd) {
  // A new file: no other process can hold its lock yet.
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EINTR) {
  }
}

namespace {

// The files this run reads, by name: never taken for a leftover.
std::vector<std::string> g_inputs;

// `each` called with the name of every entry of the directory open as
// `dir` (at `path`): listed through the descriptor where it can be read,
// through the path otherwise (a descriptor that only locates).
template <class Each>
void for_each_entry(int dir, const std::string& path, Each each) {
#if WFMERGE_HAVE_GETDENTS64
  alignas(dirent64) char buf[8192];
  ssize_t n = ::getdents64(dir, buf, sizeof buf);
  if (n >= 0 || errno != EBADF) {
    while (n > 0) {
      for (std::size_t at = 0; at + offsetof(dirent64, d_name) < static_cast<std::size_t>(n);) {
        const auto* e = reinterpret_cast<const dirent64*>(buf + at);
        if (e->d_reclen == 0 || at + e->d_reclen > static_cast<std::size_t>(n)) return;
        each(e->d_name);
        at += e->d_reclen;
      }
      n = ::getdents64(dir, buf, sizeof buf);
    }
    return;
  }
#else
  (void)dir;
#endif
  if (DIR* d = ::opendir(path.c_str())) {
    while (const dirent* e = ::readdir(d)) each(e->d_name);
    ::closedir(d);
  }
}

}  // namespace

bool is_input(const struct stat& st) {
  for (const std::string& name : g_inputs) {
    struct stat in;
    if (::stat(name.c_str(), &in) == 0 && in.st_dev == st.st_dev && in.st_ino == st.st_ino)
      return true;
  }
  return false;
}

void note_inputs(std::span<const std::string> names) {
  g_inputs.assign(names.begin(), names.end());
}

void remove_leftovers(int dir, const std::string& dir_path, const std::string& prefix) {
  // Where the target's name leaves no room for its own prefix, the short
  // name says nothing of whose file it was: nothing is removed. Where the
  // file system's limit is shorter than the long names, none can be found.
  if (prefix == kMark) return;
  std::vector<std::string> found;
  for_each_entry(dir, dir_path, [&](const char* name) {
    if (is_temporary_name(name, prefix)) found.emplace_back(name);
  });
  if (found.empty()) return;
  const uid_t me = ::geteuid();
  const time_t now = std::time(nullptr);
  for (const std::string& name : found) {
    const int fd =
        ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) continue;
    struct stat st;
    struct stat again;
    // Held by no process: its run has ended without putting it in place.
    // Removed only while the name still holds the file examined.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == me && st.st_nlink == 1 &&
        !(st.st_size == 0 && now - st.st_mtime < kYoung) && !is_input(st) &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(dir, name.c_str(), &again, AT_SYMLINK_NOFOLLOW) == 0 &&
        again.st_dev == st.st_dev && again.st_ino == st.st_ino)
      ::unlinkat(dir, name.c_str(), 0);
    ::close(fd);
  }
}

}  // namespace wfmerge
