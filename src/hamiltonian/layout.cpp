#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include "files/input_file.h"
#include "files/record_sink.h"
#include "hamiltonian/element_record.h"
#include "hamiltonian/internal.h"
#include "records/edit_pattern.h"
#include "records/free_format.h"
#include "text/fixed_format.h"

namespace wfmerge::hamiltonian {

const EditPattern& degeneracy_pattern() {
  static const EditPattern p = EditPattern::constant("(15I5)");
  return p;
}
const EditPattern& element_pattern() {
  static const EditPattern p = EditPattern::constant("(5I5,2F12.6)");
  return p;
}

namespace {

std::uint32_t element_statement(InputFile& in, const std::string_view* first, Element& e) {
  const std::initializer_list<FreeTarget> targets = {
      FreeTarget::integer(&e.r[0]), FreeTarget::integer(&e.r[1]), FreeTarget::integer(&e.r[2]),
      FreeTarget::integer(&e.m),    FreeTarget::integer(&e.n),    FreeTarget::real(&e.re),
      FreeTarget::real(&e.im)};
  const std::string_view rec = first != nullptr ? *first : in.take_record(at(Line::kReadElement));
  // A file cut short ends in a record shorter than the writer makes it,
  // which would otherwise read as the values it still holds.
  if (in.last_unterminated() && rec.size() < kRecordWidth)
    in.fail(at(Line::kReadElement), in.records(),
            "the last record ends after " +
                counted(static_cast<std::int64_t>(rec.size()), "character") +
                " without a line feed; the file looks truncated");
  // The writer's own records hold values that fill their columns with no
  // blank before them (an element of -1000 or less), which the statement
  // takes for one with the field before: such a record is read by its
  // columns. It is kept, since a refusal may come after a read that
  // replaced the view.
  char kept[kRecordWidth];
  const bool columns = element_in_writer_columns(rec);
  if (columns) std::memcpy(kept, rec.data(), kRecordWidth);
  const std::int64_t record = in.records();
  try {
    return read_free_given(in, rec, targets, at(Line::kReadElement));
  } catch (const FatalError&) {
    if (!columns || in.records() != record) throw;
  }
  read_writer_columns({kept, kRecordWidth}, e);
  return kEveryVariable;
}

std::string value_text(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.9g", v);
  return buf;
}

constexpr const char* kOrder =
    ": for each R vector, n runs from 1 to the block's WF count and m from 1 to it inside n";

}  // namespace

void read_element(InputFile& in, Element& e) {
  element_statement(in, nullptr, e);
}

std::uint32_t read_element(InputFile& in, std::string_view first, Element& e) {
  return element_statement(in, &first, e);
}

bool value_fits(double value) {
  char field[kValueWidth];
  format_fixed(field, static_cast<int>(kValueWidth), kValueDecimals, value, false);
  return field[0] != '*';
}

void check_element(const InputFile& in, const Element& e, const Expected& x) {
  const auto refuse = [&](const std::string& cause) {
    in.fail(at(Line::kReadElement), in.records(), cause);
  };
  if (x.group == nullptr) {
    for (int c = 0; c < 3; ++c)
      if (e.r[c] < kLeastIndex || e.r[c] > kMostIndex)
        refuse("R vector " + std::to_string(x.rpoint) + " has the component R" +
               std::to_string(c + 1) + " = " + std::to_string(e.r[c]) +
               ", which does not fit the 5 columns (I5) of the merged file: it must lie from " +
               std::to_string(kLeastIndex) + " to " + std::to_string(kMostIndex));
    if (x.reference != nullptr && !same_vector(e.r, x.reference)) {
      const Block& ref = x.plan->blocks[static_cast<std::size_t>(x.plan->reference)];
      refuse("R vector " + std::to_string(x.rpoint) + " is " + vector_text(e.r) +
             ", where the first block with WFs, " +
             block_label(static_cast<std::size_t>(x.plan->reference) + 1, ref.name) + ", has " +
             vector_text(x.reference) +
             ": every block must list the same R vectors in the same order");
    }
  } else if (!same_vector(e.r, x.group)) {
    refuse("R is " + vector_text(e.r) + ", where the first record of R vector " +
           std::to_string(x.rpoint) + " has " + vector_text(x.group) +
           ": the records of one R vector must all hold it");
  }
  if (e.n != x.n)
    refuse("n is " + std::to_string(e.n) + " where " + std::to_string(x.n) + " was expected" +
           kOrder);
  if (e.m != x.m)
    refuse("m is " + std::to_string(e.m) + " where " + std::to_string(x.m) + " was expected" +
           kOrder);
  if (!value_fits(e.re))
    refuse("the real part " + value_text(e.re) +
           " does not fit the 12 columns (F12.6) of the merged file: it must lie above "
           "-9999.9999995 and below 99999.9999995");
  if (!value_fits(e.im))
    refuse("the imaginary part " + value_text(e.im) +
           " does not fit the 12 columns (F12.6) of the merged file: it must lie above "
           "-9999.9999995 and below 99999.9999995");
}

void check_inside(const InputFile& in, const Plan& plan, const Block& block, std::int32_t m,
                  std::int32_t n) {
  const std::int64_t row = block.istart - 1 + m, column = block.istart - 1 + n;
  if (row <= plan.nw_tot && column <= plan.nw_tot) return;
  in.fail(at(Line::kReadElement), in.records(),
          "the element at row " + std::to_string(row) + " and column " + std::to_string(column) +
              " would lie outside the merged matrices, sized for " + counted(plan.nw_tot, "WF") +
              " in pass 1: in pass 2 a WF-count record that leaves its count unset (a null "
              "value or a slash) keeps the count read before it, which is then another than in "
              "pass 1");
}

void final_lines(RecordSink& con, const Plan& plan, Line functions, Line rpoints) {
  write_wf_totals(con, plan.nw_tot, plan.nrpts, at(functions), at(rpoints));
}

void rows_line(RecordSink& con, const Block& block) {
  write_rows(con, block.istart, block.istart - 1 + block.rows, at(Line::kRowsLine));
}

namespace {

// Records of free-format integers: a blank and an 11-column field.
constexpr std::uint64_t kFreeIntegerRecord = 1 + 11 + 1;

}  // namespace

// The header, the two counts, the degeneracies (one empty record for none)
// and nw_tot * nw_tot element records per R vector. A size beyond 64 bits
// is given as the largest there is.
std::uint64_t output_size(const Plan& plan) {
  __extension__ typedef unsigned __int128 Wide;
  const Wide rpoints = static_cast<Wide>(std::max(plan.nrpts, 0));
  const Wide degeneracies = rpoints == 0 ? 1 : rpoints * kIndexWidth + (rpoints + 14) / 15;
  const Wide functions = static_cast<Wide>(std::max(plan.nw_tot, 0));
  const Wide size = plan.header.size() + 1 + 2 * kFreeIntegerRecord + degeneracies +
                    rpoints * functions * functions * (kRecordWidth + 1);
  return size > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(size);
}

std::uint64_t sequential_memory(const Plan& plan) {
  const auto n = static_cast<std::uint64_t>(std::max(plan.nw_tot, 0));
  const auto r = static_cast<std::uint64_t>(std::max(plan.nrpts, 0));
  // Below 2^64: check_totals keeps n * n * r below 2^60.
  return 16 * n * n * r + 12 * r;
}

void write_heading(RecordSink& out, const Plan& plan) {
  out.emit_record(plan.header, at(Line::kWriteHeader));
  write_free(out, {plan.nw_tot}, at(Line::kWriteFunctions));
  write_free(out, {plan.nrpts}, at(Line::kWriteRpoints));
  // One statement of all the degeneracies writes 15 to a record, the
  // pattern reused record after record; statements of 15 each write the
  // same records, in a list that does not grow with them. Block 1's are
  // read again as they are written. None (no block): the one empty record
  // of a statement without values.
  std::optional<Degeneracies> degeneracies;
  if (plan.nrpts >= 1) degeneracies.emplace(plan, at(Line::kReadDegeneracies));
  WriteList values;
  std::int32_t r = 0;
  std::int32_t d = 0;
  std::int64_t same = 0;  // left of the run of d
  do {
    values.clear();
    for (const std::int32_t end = std::min(plan.nrpts, r + 15); r < end; ++r, --same) {
      if (same == 0) d = degeneracies->next(plan.nrpts - r, same);
      values.integer(d);
    }
    write_edited(out, degeneracy_pattern(), values, at(Line::kWriteDegeneracies));
  } while (r < plan.nrpts);
  if (degeneracies) degeneracies->finish(at(Line::kCloseBlock));
}

}  // namespace wfmerge::hamiltonian
