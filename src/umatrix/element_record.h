// Element records passed through without conversion.
//
// An element record read under (f15.10,sp,f15.10) whose two fields stand
// exactly as F15.10 writes their values is copied: its first 30 characters
// are the record the writer would make of it. Any other record is read and
// written again. The copy is exact because a field of at most 14 digits
// reads as the double nearest to it, which F15.10 writes back as the same
// digits.
#pragma once

#include <string_view>

namespace wfmerge::umatrix {

// Whether the 15 characters at `f` are F15.10's text of their own value:
// blanks, the sign ("-", or "+" exactly when `plus`), the integer digits
// without leading zeros ("0" for none), the point, ten digits.
bool field_in_writer_layout(const char* f, bool plus);

// Whether both fields of `record` are: the real part's sign in plus mode or
// not, the imaginary part's always in plus mode, as within one statement.
bool element_in_writer_layout(std::string_view record, bool plus);

// Whether the 31 bytes at `r` are an element record inside a statement (both
// fields in the plus mode) in the writer's layout, and its line feed: the
// same as element_in_writer_layout({r, 30}, true) && r[30] == '\n', judged
// a word at a time for the usual fields (fewer than two integer digits).
bool plus_record_in_writer_layout(const char* r);

// The record the writer makes of `record`: both fields read (a record
// shorter than them counting as padded with blanks) and written under
// F15.10 into out[0..30). False when a field holds no value.
bool rewrite_element(std::string_view record, bool plus, char* out);

}  // namespace wfmerge::umatrix
