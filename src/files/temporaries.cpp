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

#include <climits>
#include <cstring>
#include <ctime>
#include <vector>

namespace wfmerge {

namespace {

constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kRandom = 6;
constexpr std::string_view kMark = ".wfmerge-";

// The part of a temporary name before its random letters.
std::string name_prefix(const std::string& base, int dir) {
  long limit = ::fpathconf(dir, _PC_NAME_MAX);
  if (limit <= 0) limit = NAME_MAX;
  std::string name = base + std::string(kMark);
  if (name.size() + kRandom > static_cast<std::size_t>(limit)) name = std::string(kMark);
  return name;
}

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

std::string temporary_name(const std::string& base, int dir) {
  std::string name = name_prefix(base, dir);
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

void remove_leftovers(int dir, const std::string& dir_path, const std::string& base) {
  const std::string prefix = name_prefix(base, dir);
  // Where the target's name left no room for its own prefix, the short
  // name says nothing of whose file it was: nothing is removed.
  if (prefix == kMark) return;
  std::vector<std::string> found;
  if (DIR* d = ::opendir(dir_path.c_str())) {
    while (const dirent* e = ::readdir(d))
      if (is_temporary_name(e->d_name, prefix)) found.emplace_back(e->d_name);
    ::closedir(d);
  }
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
