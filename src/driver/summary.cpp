#include "driver/summary.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>

#include "base/fatal.h"
#include "base/write_all.h"

namespace wfmerge {

namespace {

using json = nlohmann::ordered_json;

// Whether `s` is valid UTF-8: the library then writes it as it is.
bool valid_utf8(const std::string& s) {
  try {
    (void)json(s).dump();
    return true;
  } catch (const json::type_error&) {
    return false;
  }
}

// A name as given: as a JSON string, where bytes that are no UTF-8 stand
// as U+FFFD, and then also byte by byte in hexadecimal under `key`_hex, so
// that a program can have the exact name.
void put_name(json& object, const char* key, const std::string& name) {
  object[key] = name;
  if (valid_utf8(name)) return;
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : name) {
    hex += kHex[c >> 4];
    hex += kHex[c & 15];
  }
  object[std::string(key) + "_hex"] = hex;
}

}  // namespace

std::string summary_json(const RunSummary& s, int status, const std::string& report,
                         double seconds) {
  json doc = json::object();
  doc["schema"] = kSummarySchema;
  doc["program"] = "wfmerge";
  doc["version"] = WFMERGE_VERSION;
  doc["mode"] = s.mode;
  doc["status"] = status == 0 ? "merged" : status == kRefusedStatus ? "refused" : "failed";
  doc["exit_status"] = status;
  if (!report.empty()) {
    std::string line = report;
    while (!line.empty() && line.back() == '\n') line.pop_back();
    doc["report"] = line;
  }
  json blocks = json::array();
  for (const RunSummary::Block& b : s.blocks) {
    json block = json::object();
    put_name(block, "name", b.name);
    block["bytes"] = b.bytes;
    for (const auto& [key, value] : b.counts) block[key] = value;
    blocks.push_back(block);
  }
  doc["blocks"] = blocks;
  json totals = json::object();
  for (const auto& [key, value] : s.totals) totals[key] = value;
  doc["totals"] = totals;
  json warnings = json::array();
  for (const RunSummary::Warning& w : s.warnings)
    warnings.push_back({{"kind", w.kind}, {"blocks", w.blocks}});
  doc["warnings"] = warnings;
  json output = json::object();
  put_name(output, "name", s.output);
  if (status == 0 && !s.pass.empty()) {
    output["bytes"] = s.output_bytes;
    output["pass"] = s.pass;
  } else {
    output["bytes"] = nullptr;
    output["pass"] = nullptr;
  }
  doc["output"] = output;
  doc["elapsed_seconds"] = seconds;
  return doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

std::string write_summary(const RunSummary& s, const std::string& text) {
  if (s.file == "-") {
    const int err = write_all(STDERR_FILENO, text.data(), text.size());
    return err == 0 ? "" : "standard error: " + errno_text(err);
  }
  // Whole or not at all: a file beside it, renamed over it.
  std::string temp = s.file + ".wfmerge-summary-XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return wfmerge::quoted(s.file) + ": " + errno_text(errno);
  int err = write_all(fd, text.data(), text.size());
  ::fchmod(fd, 0644);
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(temp.c_str(), s.file.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(temp.c_str());
    return wfmerge::quoted(s.file) + ": " + errno_text(err);
  }
  return "";
}

}  // namespace wfmerge
