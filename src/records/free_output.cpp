// Free-format output: one record of text and integer items.
#include <string>

#include "base/fatal.h"
#include "files/record_sink.h"
#include "records/free_format.h"
#include "text/fixed_format.h"

namespace wfmerge {

namespace {
constexpr int kIntegerWidth = 11;  // holds -2147483648
}

void write_free(RecordSink& sink, std::initializer_list<FreeItem> items, Where where) {
  // Kept between calls so that its storage can be reused; clear() drops the previous record's
  // text.
  thread_local std::string record;
  record.clear();
  if (items.size() != 0) record += ' ';
  bool previous_text = true;
  bool first = true;
  for (const FreeItem& item : items) {
    // Neighbouring texts run together, while an integer gets a blank between it and its
    // neighbours; a leading integer has only the record's opening blank. The text N= and then 5
    // make 1 + 2 + 1 + 11 = 15 characters.
    if (!first && !(previous_text && item.is_text)) record += ' ';
    if (item.is_text) {
      record += item.text;
    } else {
      char field[kIntegerWidth];
      format_integer(field, kIntegerWidth, item.value, false);
      record.append(field, kIntegerWidth);
    }
    previous_text = item.is_text;
    first = false;
  }
  sink.emit_record(record, where);
}

}  // namespace wfmerge
