#include "driver/summary.h"

#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string_view>

#include "base/fatal.h"
#include "base/write_all.h"
#include "files/output_file.h"
#include "files/signals.h"
#include "files/target.h"
#include "files/temporaries.h"
#include "wfmerge_version.h"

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

namespace {

// What one merge did: its blocks and their counts, the totals, the
// warnings, and its merged file, whose bytes and pass are shown where it is
// in place (`placed`).
// The mode's counts, in its order, each null where `counts` lacks it.
json counts_of(const RunSummary& s, const RunSummary::Counts& counts, json object) {
  for (const std::string& key : s.count_keys) object[key] = nullptr;
  for (const auto& [key, value] : counts) object[key] = value;
  return object;
}

void put_merge(json& doc, const RunSummary& s, bool placed) {
  json blocks = json::array();
  for (const RunSummary::Block& b : s.blocks) {
    json block = json::object();
    put_name(block, "name", b.name);
    block["bytes"] = b.counted ? json(b.bytes) : json(nullptr);
    blocks.push_back(counts_of(s, b.counts, std::move(block)));
  }
  doc["blocks"] = blocks;
  doc["totals"] = counts_of(s, s.totals, json::object());
  json warnings = json::array();
  for (const RunSummary::Warning& w : s.warnings)
    warnings.push_back({{"kind", w.kind}, {"blocks", w.blocks}, {"messages", w.messages}});
  doc["warnings"] = warnings;
  json output = json::object();
  put_name(output, "name", s.output);
  if (!s.pass.empty() && placed) {
    output["bytes"] = s.output_bytes;
    output["pass"] = s.pass;
  } else {
    output["bytes"] = nullptr;
    output["pass"] = nullptr;
  }
  doc["output"] = output;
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
  } else {
    doc["report"] = nullptr;
  }
  if (s.mode != "all") {
    // A run that failed after its merged file was put in place (a console
    // closed before the last lines) says what is in place.
    put_merge(doc, s, status == 0 || !committed_outputs().empty());
  } else {
    // A block set: its blocks' prefixes, and each kind as a single mode's
    // run would give it, its merged file's bytes where it was put in place.
    json blocks = json::array();
    for (const RunSummary::Block& b : s.blocks) {
      json block = json::object();
      put_name(block, "prefix", b.name);
      blocks.push_back(block);
    }
    doc["blocks"] = blocks;
    json kinds = json::array();
    for (const RunSummary& k : s.kinds) {
      json kind = json::object();
      kind["kind"] = k.kind_name;
      kind["mode"] = k.mode;
      put_merge(kind, k, k.placed);
      kind["output"]["placed"] = k.placed;
      kinds.push_back(kind);
    }
    doc["kinds"] = kinds;
    json output = json::object();
    put_name(output, "prefix", s.output);
    doc["output"] = output;
  }
  doc["elapsed_seconds"] = seconds;
  return doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

namespace {

// Marks the summary of an earlier run at `file` as one to remove: only a
// regular file that this run would replace, never one written in place
// (a link to the log that standard output appends to), nor a block it reads.
bool mark_stale(const std::string& file) {
  struct stat st;
  std::string path;
  if (!resolve(file, st, path) || !S_ISREG(st.st_mode) || path.empty() ||
      !written_in_place(file).empty() || is_input(st))
    return false;
  register_stale(path, st.st_dev, st.st_ino);
  return true;
}

}  // namespace

bool looks_like_summary(std::string_view lead) {
  const std::size_t first = lead.find_first_not_of(" \t\r\n");
  return first == std::string_view::npos || lead[first] == '{';
}

std::string prepare_summary(const std::string& file) {
  if (file == "-") return {};
  if (std::string why = why_not_writable(file); !why.empty()) return why;
  mark_stale(file);
  return {};
}

void drop_summary(const std::string& file) {
  if (file.empty() || file == "-") return;
  if (mark_stale(file)) remove_stale();
}

std::string write_summary(const RunSummary& s, const std::string& text) {
  if (s.file == "-") {
    const int err = write_all(STDOUT_FILENO, text.data(), text.size());
    return err == 0 ? "" : "standard output: " + errno_text(err);
  }
  constexpr Where kWriting{"summary", 1}, kClosing{"summary", 2};
  try {
    OutputFile out(s.file, kWriting, nullptr,
                   {.size = text.size(), .hold_faults = false, .sync = false, .merged = false});
    std::string_view rest = text;
    while (!rest.empty()) {
      const std::size_t nl = rest.find('\n');
      out.emit_record(rest.substr(0, nl), kWriting);
      rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
    }
    out.commit(kClosing);
    forget_stale();
    return "";
  } catch (const FatalError& e) {
    // No summary of this run: none of an earlier run either.
    remove_stale();
    std::string why = e.report();
    if (why.rfind("wfmerge: ", 0) == 0) why.erase(0, 9);
    while (!why.empty() && why.back() == '\n') why.pop_back();
    return why;
  }
}

}  // namespace wfmerge
