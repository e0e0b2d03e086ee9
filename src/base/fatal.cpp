/*
 * Builds the one-line report text that a FatalError carries. The constructor and the factories
 * here end it with a line feed, and add_note works around that ending to extend the same line. The
 * free functions produce pieces of text for subjects and causes.
 */
#include "base/fatal.h"

#include <cstring>

namespace wfmerge {

namespace {

std::string place(Where where) {
  return std::string(where.label) + ":" + std::to_string(where.line) + ": ";
}

}  // namespace

FatalError::FatalError(Where where, std::string subject, std::int64_t record, std::string cause)
    : report_("wfmerge: " + place(where) + subject) {
  if (record > 0) report_ += ", record " + std::to_string(record);
  report_ += ": ";
  report_ += cause;
  report_ += '\n';
}

FatalError FatalError::allocation(Where where, std::uint64_t bytes, int err) {
  return FatalError("wfmerge: " + place(where) + "Error allocating " + std::to_string(bytes) +
                    " bytes: " + errno_text(err) + "\n");
}

FatalError FatalError::overflow() {
  return FatalError(
      "wfmerge: runtime error: Integer overflow when calculating the amount of memory to "
      "allocate\n");
}

FatalError FatalError::internal(std::string_view what) {
  return FatalError("wfmerge: internal error: " + std::string(what) + "\n");
}

void FatalError::add_note(std::string_view note) {
  // The note goes before a final line feed, so the report stays one line: "a: b" with note "c"
  // becomes "a: b; c".
  const std::size_t end =
      !report_.empty() && report_.back() == '\n' ? report_.size() - 1 : report_.size();
  report_.insert(end, "; " + std::string(note));
}

std::string errno_text(int err) {
  return std::strerror(err);
}

std::string counted(std::int64_t count, std::string_view noun) {
  return std::to_string(count) + " " + std::string(noun) + (count == 1 ? "" : "s");
}

std::string quoted(std::string_view text) {
  constexpr std::size_t kShown = 60;
  std::string out = "\"";
  const std::size_t n = text.size() < kShown ? text.size() : kShown;
  for (std::size_t i = 0; i < n; ++i) {
    // Unsigned, so bytes from 0x80 up are escaped and the shift below gives an index of 0 to 15. A
    // tab, 0x09, comes out as \x09.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      static const char hex[] = "0123456789abcdef";
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  out += '"';
  // The limit counts characters before escaping: 60 control bytes are shown whole, as 240
  // characters.
  if (text.size() > kShown) out += " (" + std::to_string(text.size()) + " characters, cut)";
  return out;
}

}  // namespace wfmerge
