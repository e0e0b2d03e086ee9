#include "passes/block_names.h"

#include <string_view>

#include "base/fatal.h"

namespace wfmerge {

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Compares two digit strings as numbers: <0, 0 or >0.
int compare_numbers(std::string_view a, std::string_view b) {
  while (a.size() > 1 && a[0] == '0') a.remove_prefix(1);
  while (b.size() > 1 && b[0] == '0') b.remove_prefix(1);
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b);
}

}  // namespace

std::pair<std::string, std::string> numbers_between(const std::string& a, const std::string& b) {
  std::size_t pre = 0;
  while (pre < a.size() && pre < b.size() && a[pre] == b[pre]) ++pre;
  while (pre > 0 && is_digit(a[pre - 1])) --pre;  // the number starts with its first digit
  std::size_t suf = 0;
  while (suf < a.size() - pre && suf < b.size() - pre &&
         a[a.size() - 1 - suf] == b[b.size() - 1 - suf])
    ++suf;
  while (suf > 0 && is_digit(a[a.size() - suf])) --suf;
  // A number after a minus sign or a point, or before a point and a digit,
  // may be read another way: a negative number, a decimal fraction, a
  // version.
  if (pre > 0 && (a[pre - 1] == '-' || a[pre - 1] == '.')) return {};
  if (suf >= 2 && a[a.size() - suf] == '.' && is_digit(a[a.size() - suf + 1])) return {};
  const std::string x = a.substr(pre, a.size() - pre - suf);
  const std::string y = b.substr(pre, b.size() - pre - suf);
  const auto digits = [](const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
      if (!is_digit(c)) return false;
    return true;
  };
  if (!digits(x) || !digits(y)) return {};
  return {x, y};
}

void check_block_names(std::span<const std::string> names, std::span<const FileIdentity> found,
                       const char* output, Warnings& warn) {
  if (names.empty())
    warn.add(0, {"no-blocks", "no blocks"},
             std::string("no block file was given (an empty wildcard?); \"") + output +
                 (warn.strict() ? "\" would be written with nothing merged in it, so nothing is "
                                  "written"
                                : "\" is written with nothing merged in it, replacing any file of "
                                  "that name"));
  // A block that is the very file this run replaces (a wildcard that takes
  // in an earlier merged file, or -o naming a block). Links are followed:
  // the file, not the name, is what is replaced; the blocks are compared
  // as pass 1 opened them.
  FileIdentity out;
  const bool exists = identity_of(output, out);
  for (std::size_t b = 0; b < names.size() && b < found.size() && exists; ++b) {
    if (found[b].dev != out.dev || found[b].ino != out.ino) continue;
    warn.add(static_cast<std::int64_t>(b + 1), {"block-is-output", "that are the merged file"},
             block_label(b + 1, names[b]) + " is the file this run replaces" +
                 (names[b] == output ? std::string() : " (" + quoted(output) + ")") +
                 ": it is merged in, then replaced. Name the merged file elsewhere with -o, or "
                 "give a narrower wildcard");
  }
  for (std::size_t b = 1; b < names.size(); ++b) {
    const auto [before, after] = numbers_between(names[b - 1], names[b]);
    if (before.empty() || compare_numbers(after, before) >= 0) continue;
    warn.add(static_cast<std::int64_t>(b + 1),
             {"name-order", "whose number is lower than the block's before"},
             "block " + std::to_string(b + 1) + " is " + quoted(names[b]) + " and block " +
                 std::to_string(b) + " " + quoted(names[b - 1]) +
                 ", whose number is higher: the merged file joins the blocks in the order "
                 "given. A shell sorts names as text (blk10 before blk2); give the blocks in "
                 "number order, for example with 'ls -v'");
  }
}

}  // namespace wfmerge
