// Centre records made from the coordinate texts of a block file.
//
// A coordinate that stands in a block file as F14.8 writes it (an optional
// minus sign, the integer digits, the point, eight digits) is placed in the
// merged record as it stands: F14.8's field of its value is that text
// right-justified, since a text of at most 13 digits reads as the double
// nearest to it, which F14.8 writes back as the same digits. Any other text
// is read and written again.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/fatal.h"
#include "files/record_sink.h"
#include "records/edit_pattern.h"
#include "simd/simd.h"

namespace wfmerge::centres {

// Whether `text` is F14.8's text of its own value.
bool coordinate_in_writer_layout(std::string_view text);

// The record that `pattern` (literals, an optional text field first and
// three real fields, laid out flat) writes for a site record's values as a
// free-format read of them takes them: site[0] the symbol, which the text
// field takes as a variable of the field's width holds it, then the three
// coordinates, as texts. Written into the pattern.flat_record().length
// characters at `record`. False when a coordinate is not a real number, or
// the pattern is of another shape.
bool site_record(const EditPattern& pattern, const std::string_view site[4], char* record);

// site_record made in a buffer of its own and appended to `out` only where
// it succeeds, so that a record that fails leaves nothing there.
bool emit_site_record(RecordSink& out, const EditPattern& pattern, const std::string_view site[4],
                      Where where);

// What copy_centre_records did: the records it took and the bytes they
// held, and the bytes it wrote.
struct CentreRun {
  std::size_t records = 0;
  std::size_t in_bytes = 0;
  std::size_t out_bytes = 0;
};

// site_record for many records at once, each read and written without a
// branch on its characters: from the start of `in`, whole records that are
// an X, a blank, and three coordinates in the writer's layout separated by
// blanks (and nothing else, not even a carriage return) are made into
// `pattern`'s records with their line feeds, at `out`, which has `room`
// bytes. It stops before `most` records, before the first record that is
// not so, and where `in` or `out` has less than 64 bytes left; the caller
// takes the records it stops at the general way. `lead` is how many
// readable bytes lie before `in`. Bytes of `out` past the records written
// may have been written too. `width`: the kernel it classifies characters
// with, the run's choice by default; the others are there for tests to
// compare. A width the processor lacks takes none.
CentreRun copy_centre_records(const EditPattern& pattern, std::string_view in, std::size_t lead,
                              char* out, std::size_t room, std::size_t most,
                              simd::Width width = simd::chosen());

// A layout of site records in fixed columns: the record's length (without
// its line feed), the columns the symbol that begins it takes (a centre's
// X one, an atom's symbol of one or two letters two), and the column each
// coordinate ends in.
struct SiteColumns {
  int length = -1;
  int symbol = 0;
  int ends[3] = {0, 0, 0};
  bool operator==(const SiteColumns&) const = default;
  // Whether records of the layout can be judged by its shape: each
  // coordinate's 14 columns lie apart from the symbol, the blank after it
  // and the other coordinates', and the record with its line feed fits in
  // 64 bytes.
  bool shapeable() const {
    return length < 64 && symbol >= 1 && ends[0] >= symbol + 14 && ends[1] - ends[0] >= 15 &&
           ends[2] - ends[1] >= 15 && ends[2] < length;
  }
};

// copy_centre_records for atom records: from the start of `in`, whole
// records in the columns `columns` (a symbol's two) that are a symbol of
// one or two letters and three coordinates in the writer's layout, separated by blanks (and
// nothing else), are made into `pattern`'s records (a two-character text
// field first), as site_record makes them. Reads 65 bytes from each
// record's start, and 1 byte before `in` (`lead` of them readable).
CentreRun copy_atom_records(const EditPattern& pattern, const SiteColumns& columns,
                            std::string_view in, std::size_t lead, char* out, std::size_t room,
                            std::size_t most, simd::Width width = simd::chosen());

}  // namespace wfmerge::centres
