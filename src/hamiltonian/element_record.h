// Element records of a Hamiltonian passed through without conversion.
//
// A record that stands exactly as the merged file's writer makes it,
// (5I5,2F12.6), and holds the indices and R vector it must hold, is copied:
// its two value fields are the writer's text of their own values, since a
// field of at most 11 digits reads as the double nearest to it, which F12.6
// writes back as the same digits. Any other record is read by the
// statement and written again.
#pragma once

#include <cstdint>
#include <string_view>

namespace wfmerge::hamiltonian {

// Whether the 12 characters at `f` are F12.6's text of their own value:
// blanks, a "-" for a negative value, the integer digits without leading
// zeros ("0" for none), the point, six digits.
bool value_in_writer_layout(const char* f);

// Whether `record` is 49 characters: the 25 of `indexes` (R1, R2, R3, m
// and n as I5 writes them), then two fields in the writer's layout, with a
// blank at the start of every field after the first. A field that fills
// its columns runs into the one before, and the statement reads the two as
// one value: such a record is the statement's to read.
bool element_in_writer_layout(std::string_view record, const char* indexes);

// Whether the 5 characters at `f` are I5's text of an integer: blanks, a
// "-" for a negative value, the digits without leading zeros ("0" for 0).
bool index_in_writer_layout(const char* f);

struct Element;

// Whether `record`, without its trailing blanks, is 49 characters that
// stand exactly in the writer's columns: five I5 fields and two F12.6
// fields in the writer's layout, where a field that fills its columns may
// run into the one before (an element of -1000 or less, or 10000 or more).
bool element_in_writer_columns(std::string_view record);
// The seven values of such a record, by their columns.
void read_writer_columns(std::string_view record, Element& e);

}  // namespace wfmerge::hamiltonian
