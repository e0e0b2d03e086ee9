// What the environment asks of a run, read once.
#include "driver/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using wfmerge::Settings;

// The settings with `name` set to `value` (or unset, for null), the
// environment given back afterwards.
Settings with(const char* name, const char* value) {
  const char* before = std::getenv(name);
  const std::string kept = before != nullptr ? before : "";
  if (value != nullptr)
    ::setenv(name, value, 1);
  else
    ::unsetenv(name);
  const Settings s = Settings::from_environment();
  if (before != nullptr)
    ::setenv(name, kept.c_str(), 1);
  else
    ::unsetenv(name);
  return s;
}

TEST(Settings, FromTheEnvironment) {
  EXPECT_TRUE(with("WFMERGE_SEQUENTIAL", "1").sequential);
  EXPECT_FALSE(with("WFMERGE_SEQUENTIAL", "0").sequential);
  EXPECT_FALSE(with("WFMERGE_SEQUENTIAL", nullptr).sequential);
  EXPECT_TRUE(with("WFMERGE_SCALAR", "1").scalar);
  EXPECT_FALSE(with("WFMERGE_SCALAR", "yes").scalar);
  EXPECT_TRUE(with("POSIXLY_CORRECT", "").posixly_correct);
  EXPECT_FALSE(with("POSIXLY_CORRECT", nullptr).posixly_correct);
  EXPECT_TRUE(with("TERM", "xterm").terminal_can_erase);
  EXPECT_FALSE(with("TERM", "dumb").terminal_can_erase);
  EXPECT_FALSE(with("TERM", "").terminal_can_erase);
  EXPECT_FALSE(with("TERM", nullptr).terminal_can_erase);
}

}  // namespace
