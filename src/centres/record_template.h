// A record pattern of literals, an optional text field first and three
// real fields, laid out as a template that site records are made from.
// Shared by site_record.cpp and centre_batch.cpp; not an interface.
#pragma once

#include <array>
#include <string>

#include "records/edit_pattern.h"

namespace wfmerge::centres {

// The coordinate fields that a text can be copied into as it stands.
constexpr int kWidth = 14;
constexpr int kDecimals = 8;

// A pattern of literals, an optional text field first, and three real
// fields, laid out flat, as a record template: the literals and blanks
// where no field stands, and the fields' places. Made once per pattern.
struct Template {
  const EditPattern* pattern = nullptr;
  bool usable = false;  // the pattern is of that shape
  std::string bytes;
  struct Field {
    int column, width, decimals;
  } fields[3];
  Field text{-1, 0, 0};  // the text field, where there is one
  // For copy_centre_records and copy_atom_records: whether each field is
  // F14.8 and the 16 bytes that end with it are its own or blanks (none of
  // the text field's), and the record with its line feed fits in 64 bytes,
  // which `line` holds, with blanks after it.
  bool batchable = false;
  alignas(16) std::array<char, 64> line{};
};

// The template of `pattern`, made at its first use.
const Template& template_of(const EditPattern& pattern);

}  // namespace wfmerge::centres
