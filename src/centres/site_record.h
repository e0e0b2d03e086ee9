// Centre records made from the coordinate texts of a block file.
//
// A coordinate that stands in a block file as F14.8 writes it (an optional
// minus sign, the integer digits, the point, eight digits) is placed in the
// merged record as it stands: F14.8's field of its value is that text
// right-justified, since a text of at most 13 digits reads as the double
// nearest to it, which F14.8 writes back as the same digits. Any other text
// is read and written again.
#pragma once

#include <string>
#include <string_view>

#include "records/records.h"

namespace wfmerge::centres {

// Whether `text` is F14.8's text of its own value.
bool coordinate_in_writer_layout(std::string_view text);

// The record that `pattern` (one literal and three fields, laid out flat)
// writes for the three coordinates given as texts, into the
// pattern.flat_start().length characters at `record`. False when a text is
// not a real number.
bool site_record(const EditPattern& pattern, const std::string_view xyz[3], char* record);

}  // namespace wfmerge::centres
