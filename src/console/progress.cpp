#include "console/progress.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/write_all.h"
#include "files/signals.h"

namespace wfmerge {

namespace {

constexpr auto kQuiet = std::chrono::seconds(1);         // shown after this
constexpr auto kEvery = std::chrono::milliseconds(250);  // rewritten at most this often
constexpr const char kClear[] = "\r\033[K";              // to column 1, erase the line
volatile sig_atomic_t g_shown = 0;

// "123.4 MB": decimal units, as disks are sold.
void human(char* out, std::size_t size, double bytes) {
  static const char* const kUnits[] = {"B", "kB", "MB", "GB", "TB"};
  int u = 0;
  while (bytes >= 1000.0 && u < 4) {
    bytes /= 1000.0;
    ++u;
  }
  std::snprintf(out, size, u == 0 ? "%.0f %s" : "%.1f %s", bytes, kUnits[u]);
}

// The columns of the terminal on `fd`, read at every update so that the
// line follows a resized window; 80 where the terminal does not say.
int terminal_width(int fd) {
  struct winsize ws {};
  if (::ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0) return 80;
  return ws.ws_col;
}

}  // namespace

Progress::Progress(int fd, bool can_erase)
    : WriteMeter(
          [](WriteMeter& meter, std::uint64_t bytes) { static_cast<Progress&>(meter).add(bytes); }),
      fd_(fd),
      enabled_(::isatty(fd) == 1 && can_erase),
      start_(Clock::now()),
      last_(start_) {}

void Progress::add(std::uint64_t bytes) {
  done_ += bytes;
  if (!enabled_ || finished_) return;
  const auto now = Clock::now();
  if (now - start_ < kQuiet || (g_shown != 0 && now - last_ < kEvery)) return;
  show(now);
}

void Progress::show(Clock::time_point now) {
  last_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  char done[32], total[32], rate[32];
  human(done, sizeof done, static_cast<double>(done_));
  human(rate, sizeof rate, static_cast<double>(done_) / seconds);
  // The longest form that fits the terminal without wrapping (a wrapped
  // line could not be erased); none on a terminal too narrow for the
  // shortest.
  char forms[3][192];
  int count;
  if (total_ > 0) {
    human(total, sizeof total, static_cast<double>(total_));
    // Whole percents, rounded down and never 100 while the line stands:
    // the file is complete only once it is in place.
    const auto percent = static_cast<unsigned>(std::min(
        99.0, std::floor(100.0 * static_cast<double>(done_) / static_cast<double>(total_))));
    if (reading_ != nullptr) {
      std::snprintf(forms[0], sizeof forms[0], "wfmerge: %s the blocks: %s of %s read (%u%%), %s/s",
                    reading_, done, total, percent, rate);
      std::snprintf(forms[1], sizeof forms[1], "wfmerge: %s, %s of %s (%u%%)", reading_, done,
                    total, percent);
    } else {
      std::snprintf(forms[0], sizeof forms[0], "wfmerge: %s of %s written (%u%%), %s/s", done,
                    total, percent, rate);
      std::snprintf(forms[1], sizeof forms[1], "wfmerge: %s of %s (%u%%)", done, total, percent);
    }
    std::snprintf(forms[2], sizeof forms[2], "%s of %s (%u%%)", done, total, percent);
    count = 3;
  } else {
    std::snprintf(forms[0], sizeof forms[0], "wfmerge: %s written, %s/s", done, rate);
    std::snprintf(forms[1], sizeof forms[1], "wfmerge: %s written", done);
    count = 2;
  }
  const std::size_t room = static_cast<std::size_t>(terminal_width(fd_) - 1);
  const char* fits = nullptr;
  for (int i = 0; i < count && fits == nullptr; ++i)
    if (std::strlen(forms[i]) <= room) fits = forms[i];
  if (fits == nullptr) {
    clear();
    return;
  }
  char line[224];
  const int n = std::snprintf(line, sizeof line, "%s%s", kClear, fits);
  if (n > 0) write_all(fd_, line, static_cast<std::size_t>(n));
  g_shown = 1;
  note_line_shown(true);
}

void Progress::clear() {
  if (g_shown == 0 || !enabled_) return;
  write_all(fd_, kClear, sizeof kClear - 1);
  g_shown = 0;
  note_line_shown(false);
}

}  // namespace wfmerge
