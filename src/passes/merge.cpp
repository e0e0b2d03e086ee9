#include "passes/merge.h"

#include <cstdio>
#include <new>
#include <string>
#include <string_view>

#include "files/input_file.h"
#include "files/target.h"
#include "passes/streamed_pass.h"
#include "records/free_format.h"

namespace wfmerge {

bool can_hold(std::uint64_t bytes, std::uint64_t offset, RecordCount records) {
  const std::uint64_t left = bytes > offset ? bytes - offset : 0;
  return records <= RecordCount{left} + 1;
}

void check_describable(std::int64_t elements, std::int32_t count) {
  if (count < 1) return;
  constexpr std::int64_t kLimit = (std::int64_t{1} << 60) - 1;
  if (INT64_MAX / count < elements || elements * count > kLimit) throw FatalError::overflow();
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

void write_wf_totals(RecordSink& con, std::int32_t nw_tot, std::int32_t nrpts, Where wfs,
                     Where rpoints) {
  write_free(con, {"Final # of WFs     = ", nw_tot}, wfs);
  write_free(con, {"Final # of rpoints = ", nrpts}, rpoints);
}

void write_rows(RecordSink& con, std::int64_t istart, std::int64_t iend, Where where) {
  write_free(
      con,
      {"istart = ", static_cast<std::int32_t>(istart), " iend = ", static_cast<std::int32_t>(iend)},
      where);
}

namespace {

// The warning that `output` is written by the sequential pass, for `why`,
// which holds `bytes` of memory.
void warn_not_streamed(Warnings& warn, std::string_view output, std::string_view why,
                       std::uint64_t bytes) {
  char size[32];
  std::snprintf(size, sizeof size, "%.1f MB", static_cast<double>(bytes) / 1e6);
  warn.advise(quoted(output) + " is not streamed, as " + std::string(why) +
              ": every block is read in full before it is written, which holds " + size + " (" +
              counted(static_cast<std::int64_t>(bytes), "byte") + ") in memory");
  warn.flush();
}

// The summary learns the pass and the merged file's size before the
// commit: whether it shows them is the commit's outcome.
void tell_summary(const OutputOptions& options, const char* pass, std::uint64_t bytes) {
  if (options.summary == nullptr) return;
  options.summary->pass = pass;
  options.summary->output_bytes = bytes;
}

// Pass 2 streamed where it can be; whether it was, with the merged file
// then written in full (uncommitted). An output written in place (the
// console's own stream, a FIFO, a device), whose records cannot be taken
// back, and the sequential pass asked for take the sequential pass without
// trying, so that nothing is written into it before every block has been
// read; anything but a fault of a block that makes the streamed pass give
// up is warned of. After a fault of a block, or input that the streamed
// pass leaves to the statements, the blocks are checked in the statements'
// order (the progress line says "checking"): the fault found ends the run
// after the console lines that order writes before it; so does a block
// that changed (BlockChanged).
bool streamed(Merge& merge, MergedFile& file, const MergeRun& run, Warnings& warn,
              const Merge::Sizes& sizes) {
  const auto give_up = [&](std::string_view why) {
    warn_not_streamed(warn, file.name(), why, sizes.memory);
  };
  bool checking = false;
  if (const std::string in_place = written_in_place(file.name()); !in_place.empty()) {
    give_up(in_place + ", where nothing can be taken back");
  } else if (!run.options.sequential) {
    try {
      if (!merge.streamable()) throw StreamAbandoned{};
      run.progress.set_total(sizes.output);
      // A fault of the output is held until every block has been read: a
      // fault of a block, which the sequential pass reports before it
      // opens the output, comes first.
      merge.stream(file.open(sizes.output, true), run.progress, warn);
      return true;
    } catch (const BlockChanged& changed) {
      file.discard();
      merge.reading_lines(run.console, changed.block + 1, false);
      throw changed.error;
    } catch (const OutOfDescriptors&) {
      give_up("the process may not open another file");
    } catch (const FatalError&) {
      checking = true;
    } catch (const StreamAbandoned&) {
      checking = true;
    } catch (const std::bad_alloc&) {
      give_up("memory ran out");
    }
  }
  file.discard();
  if (checking) {
    run.progress.set_reading(sizes.blocks, "checking");
    try {
      merge.check_blocks(run.progress);
    } catch (const BlockFault& fault) {
      merge.reading_lines(run.console, fault.blocks, fault.reading);
      throw fault.error;
    }
  }
  run.progress.set_reading(sizes.blocks, "reading");
  return false;
}

}  // namespace

void run_merge(Merge& merge, const MergeRun& run) {
  const std::unique_ptr<MergedFile> file = write_merge(merge, run);
  // In place before the driver's closing banner.
  file->commit(merge.places().commit);
}

std::unique_ptr<MergedFile> write_merge(Merge& merge, const MergeRun& run) {
  const OutputOptions& options = run.options;
  RecordSink& con = run.console;
  const std::string output = options.file(run.standard);
  const Merge::Places places = merge.places();
  auto made = std::make_unique<MergedFile>(output, places.open, run.progress, options.sync,
                                           !options.sequential && written_in_place(output).empty());
  MergedFile& file = *made;
  Warnings warn(run.warnings_fd, &run.progress, options.strict, options.summary);
  if (options.quiet) warn.no_advice();
  merge.first_pass(run.names, con, file);
  if (options.summary != nullptr) {
    options.summary->output = output;
    // The blocks as pass 1 counted them, in place of those as given.
    options.summary->blocks.clear();
    options.summary->totals.clear();
    merge.summarise(*options.summary);
    for (RunSummary::Block& block : options.summary->blocks) block.counted = true;
  }
  merge.warn_after_first_pass(warn, output);
  warn.flush();
  merge.after_first_pass(con);
  check_replaceable(output, places.open);

  const Merge::Sizes sizes = merge.sizes();
  const bool was_streamed = streamed(merge, file, run, warn, sizes);
  if (was_streamed) {
    // Every block read, so nothing can fall back any more. The console
    // lines are those of the sequential pass; a failure of the output, held
    // until now, is reported by the commit after them, as the sequential
    // pass reports it after its own.
    merge.reading_lines(con, run.names.size(), false);
  } else {
    merge.read_blocks(con, run.progress, warn);
  }
  merge.after_reading_lines(con);
  run.progress.finish();
  write_free(con, {"Writing ", output}, places.writing);
  if (!was_streamed) {
    run.progress.set_total(sizes.output);
    merge.write_merged(file.open(sizes.output, false));
  }
  tell_summary(options, was_streamed ? "streamed" : "sequential", sizes.output);
  return made;
}

}  // namespace wfmerge
