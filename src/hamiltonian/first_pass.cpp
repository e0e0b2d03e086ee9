// Pass 1 of the Hamiltonian merge: every block's header, sizes and
// degeneracies, with a console line each; then the WF counts that drive
// each block in pass 2.
#include <algorithm>
#include <climits>
#include <string>

#include "base/allocate.h"
#include "base/fatal.h"
#include "files/input_file.h"
#include "files/record_sink.h"
#include "hamiltonian/hamiltonian.h"
#include "hamiltonian/internal.h"
#include "passes/block_names.h"
#include "records/free_format.h"
#include "text/text256.h"

namespace wfmerge::hamiltonian {

namespace {

// The first of a block's degeneracies that pass 1 refuses: below 1, too
// wide for the merged file's I5 columns, or, after block 1, another than
// block 1's.
struct BadDegeneracy {
  std::int32_t index = 0;  // from 1; 0 for none
  std::int32_t value = 0;
  std::int32_t block1 = 0;  // block 1's, after block 1
};

std::string degeneracy_problem(const Plan& plan, const BadDegeneracy& bad) {
  const std::string which = "degeneracy " + std::to_string(bad.index) + " of " +
                            std::to_string(plan.nrpts) + " is " + std::to_string(bad.value);
  if (bad.value < 1) return which + "; each must be 1 or more";
  if (bad.value > kMostIndex)
    return which + ", which does not fit the 5 columns (I5) of the merged file: at most " +
           std::to_string(kMostIndex);
  return which + ", where " + block_label(1, plan.blocks[0].name) + " has " +
         std::to_string(bad.block1) + ": every block must have the same R vectors and degeneracies";
}

// A block's degeneracy statement, each value checked as it is read (and,
// after block 1, compared with block 1's, read again beside it), never
// held. The statement reads the whole list before any is refused, so the
// report names the record it ended in. A value left out (a null value, a
// slash) keeps what the list held: 0 in block 1, which is refused, and in
// a later block the value of the block before, which is block 1's.
void read_degeneracies(InputFile& in, Plan& plan, std::size_t b) {
  const std::int64_t count = plan.nrpts;
  BadDegeneracy bad;
  // The values come in runs (a repeat count gives many at once), checked a
  // run at a time: block 1's, and after block 1 the runs both lists give
  // alike.
  const auto check = [&](std::int64_t k, std::int32_t d, std::int32_t first) {
    if (bad.index == 0 && (d < 1 || d > kMostIndex || (b > 0 && d != first)))
      bad = {static_cast<std::int32_t>(k), d, first};
  };
  if (b == 0) {
    plan.degeneracies_at = in.mark();
    IntegerList mine(in, count, at(Line::kReadDegeneracies));
    for (std::int64_t k = 1, run = 0; k <= count; k += run) {
      std::int32_t d = 0;
      mine.next_run(d, count - k + 1, run);
      check(k, d, 0);
    }
    mine.finish();
  } else {
    Degeneracies theirs(plan, at(Line::kReadDegeneracies));
    IntegerList mine(in, count, at(Line::kReadDegeneracies));
    std::int32_t first = 0;
    std::int64_t firsts = 0;  // left of block 1's run
    for (std::int64_t k = 1, run = 0; k <= count; k += run, firsts -= run) {
      if (firsts == 0) first = theirs.next(count - k + 1, firsts);
      std::int32_t d = first;
      mine.next_run(d, firsts, run);
      check(k, d, first);
    }
    mine.finish();
    theirs.finish(at(Line::kReadDegeneracies));
  }
  if (bad.index != 0)
    in.fail(at(Line::kReadDegeneracies), in.records(), degeneracy_problem(plan, bad));
}

// One block's pass 1: header, sizes and degeneracies.
Block read_sizes(Plan& plan, std::size_t b, const std::string& name) {
  State& state = plan.after_pass1;
  Block block;
  block.name = name;
  InputFile in(block.name, at(Line::kOpenBlock));
  block.identity = in.identity();
  // The header is passed over whatever it holds; block 1's is kept as
  // every text of the program is, its first 256 characters.
  const std::string_view header = in.take_record(at(Line::kReadHeader));
  if (b == 0) plan.header = std::string(Text256(header).trimmed());
  in.end_statement();

  block.nw_given =
      (read_free_given(in, {FreeTarget::integer(&state.nw)}, at(Line::kReadFunctions)) & 1) != 0;
  if (state.nw < 0)
    in.fail(at(Line::kReadFunctions), in.records(),
            "the WF count is " + std::to_string(state.nw) + "; it must be 0 or more");
  read_free(in, {FreeTarget::integer(&state.nrpts)}, at(Line::kReadRpoints));
  if (state.nrpts < 1)
    in.fail(at(Line::kReadRpoints), in.records(),
            "the R-vector count is " + std::to_string(state.nrpts) + "; it must be 1 or more");
  if (b == 0) {
    plan.nrpts = state.nrpts;
  } else if (state.nrpts != plan.nrpts) {
    in.fail(at(Line::kReadRpoints), in.records(),
            "the R-vector count is " + std::to_string(state.nrpts) + ", where " +
                block_label(1, plan.blocks[0].name) + " has " + std::to_string(plan.nrpts) +
                ": every block must have the same R vectors");
  }
  read_degeneracies(in, plan, b);
  block.elements_at = in.mark();
  block.nw = state.nw;
  return block;
}  // closed

}  // namespace

namespace {

InputFile& resumed(InputFile& in, const InputFile::Mark& at) {
  in.resume(at);
  return in;
}

}  // namespace

Degeneracies::Degeneracies(const Plan& plan, Where where)
    : in_(plan.blocks[0].name, where, &plan.blocks[0].identity),
      list_(resumed(in_, plan.degeneracies_at), plan.nrpts, where) {}

std::int32_t Degeneracies::next(std::int64_t most, std::int64_t& count) {
  std::int32_t d = 0;
  list_.next_run(d, most, count);
  return d;
}

void Degeneracies::finish(Where where) {
  list_.finish();
  in_.check_unchanged(where);
}

Plan first_pass(std::span<const std::string> names, RecordSink& con, const std::string& output) {
  Plan plan;
  plan.output = output;
  plan.blocks.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto b = static_cast<std::int32_t>(i + 1);
    const std::string name = block_file_name(names[i], b + 1, at(Line::kOpenBlock));
    Block block = read_sizes(plan, i, name);
    write_free(con,
               {"block # ", b, "file = ", block.name, " num_wann = ", block.nw,
                " nrpts = ", plan.after_pass1.nrpts},
               at(Line::kBlockLine));
    const std::int64_t sum = std::int64_t{plan.nw_tot} + block.nw;
    if (sum > INT32_MAX)
      throw FatalError(at(Line::kBlockLine), "file " + quoted(block.name), 0,
                       "the WF counts of blocks 1 to " + std::to_string(b) + " add up to " +
                           std::to_string(sum) + ", more than 2147483647");
    plan.blocks.push_back(std::move(block));
    plan.nw_tot = static_cast<std::int32_t>(sum);
  }
  plan_second_pass(plan);
  return plan;
}

void plan_second_pass(Plan& plan) {
  // Pass 2 starts from the variables as pass 1 left them: a block whose
  // WF-count record gives no value takes the count read before it, which
  // for the blocks before the first that gives one is the last block's.
  std::int32_t nw = plan.after_pass1.nw;
  std::int64_t offset = 0;
  plan.reference = -1;
  plan.fits = true;
  for (std::size_t b = 0; b < plan.blocks.size(); ++b) {
    Block& block = plan.blocks[b];
    if (block.nw_given) nw = block.nw;
    block.rows = nw;
    block.istart = offset + 1;
    offset += nw;
    if (nw != block.nw) plan.fits = false;
    if (nw >= 1 && plan.reference < 0) plan.reference = static_cast<std::int64_t>(b);
  }
}

void check_totals(const Plan& plan) {
  if (plan.nw_tot > kMostIndex)
    throw FatalError(at(Line::kFinalFunctions), "output file " + quoted(plan.output), 0,
                     "the blocks have " + std::to_string(plan.nw_tot) +
                         " WFs in all: the indices m and n beyond " + std::to_string(kMostIndex) +
                         " would not fit the 5 columns (I5) that the merged file gives them");
  check_describable(std::int64_t{plan.nw_tot} * plan.nw_tot, plan.nrpts);
}

}  // namespace wfmerge::hamiltonian
