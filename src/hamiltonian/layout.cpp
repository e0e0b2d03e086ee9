#include "hamiltonian/layout.h"

#include <algorithm>
#include <cstdio>

#include "files/input_file.h"
#include "files/record_sink.h"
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
  if (first != nullptr) return read_free_given(in, *first, targets, at(Line::kReadElement));
  return read_free_given(in, targets, at(Line::kReadElement));
}

// "(1, 0, -1)", appended piece by piece: g++ 12 at -O3 takes a literal put
// before a temporary string for an overlapping copy.
std::string vector_text(const std::int32_t* r) {
  std::string s(1, '(');
  for (int k = 0; k < 3; ++k) s.append(k == 0 ? "" : ", ").append(std::to_string(r[k]));
  return s.append(1, ')');
}

bool same_vector(const std::int32_t* a, const std::int32_t* b) {
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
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

void final_lines(RecordSink& con, const Plan& plan, Line functions, Line rpoints) {
  write_free(con, {"Final # of WFs     = ", plan.nw_tot}, at(functions));
  write_free(con, {"Final # of rpoints = ", plan.nrpts}, at(rpoints));
}

void rows_line(RecordSink& con, const Block& block) {
  write_free(con,
             {"istart = ", static_cast<std::int32_t>(block.istart),
              " iend = ", static_cast<std::int32_t>(block.istart - 1 + block.nw)},
             at(Line::kRowsLine));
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
  // same records, in a list that does not grow with them. None: the one
  // empty record of a statement without values.
  WriteList values;
  std::int32_t r = 0;
  do {
    values.clear();
    for (const std::int32_t end = std::min(plan.nrpts, r + 15); r < end; ++r)
      values.integer(plan.degeneracy_list()[r]);
    write_edited(out, degeneracy_pattern(), values, at(Line::kWriteDegeneracies));
  } while (r < plan.nrpts);
}

}  // namespace wfmerge::hamiltonian
