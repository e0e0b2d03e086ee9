/*
 * Counts the bytes written and, when its descriptor is a terminal, keeps one status line there
 * with the amount, the rate and, if a total is set, the percentage. Each add() may redraw that
 * line in place, and clear() erases it. A process-wide flag records whether the line stands, so
 * that a signal handler can ask before it prints.
 */
#include "records/progress.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "records/record_sink.h"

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
  // Stops at the last unit: 1500 bytes become 1.5 kB, but 5e15 bytes stay 5000.0 TB.
  while (bytes >= 1000.0 && u < 4) {
    bytes /= 1000.0;
    ++u;
  }
  std::snprintf(out, size, u == 0 ? "%.0f %s" : "%.1f %s", bytes, kUnits[u]);
}

}  // namespace

bool progress_line_shown() {
  return g_shown != 0;
}

Progress::Progress(int fd)
    : fd_(fd), enabled_(::isatty(fd) == 1), start_(Clock::now()), last_(start_) {}

void Progress::add(std::uint64_t bytes) {
  done_ += bytes;
  if (!enabled_) return;
  const auto now = Clock::now();
  // Nothing is drawn in the first second, so the time show() divides by is at least 1. After
  // clear() the flag is 0, and the next call draws without the 250 ms wait.
  if (now - start_ < kQuiet || (g_shown != 0 && now - last_ < kEvery)) return;
  show(now);
}

void Progress::show(Clock::time_point now) {
  last_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  char done[32], total[32], rate[32], line[160];
  human(done, sizeof done, static_cast<double>(done_));
  human(rate, sizeof rate, static_cast<double>(done_) / seconds);
  int n;
  if (total_ > 0) {
    human(total, sizeof total, static_cast<double>(total_));
    const double percent = 100.0 * static_cast<double>(done_) / static_cast<double>(total_);
    n = std::snprintf(line, sizeof line, "%swfmerge: %s of %s written (%.0f%%), %s/s", kClear, done,
                      total, percent, rate);
  } else {
    n = std::snprintf(line, sizeof line, "%swfmerge: %s written, %s/s", kClear, done, rate);
  }
  if (n > 0) write_all(fd_, line, static_cast<std::size_t>(n));
  g_shown = 1;
}

void Progress::clear() {
  if (g_shown == 0 || !enabled_) return;
  write_all(fd_, kClear, sizeof kClear - 1);
  g_shown = 0;
}

}  // namespace wfmerge
