#include "passes/merge.h"

#include <unistd.h>

#include "files/target.h"
#include "passes/streamed_pass.h"
#include "records/free_format.h"

namespace wfmerge {

void Merge::before_commit(const OutputOptions& options, const char* pass, std::uint64_t bytes) {
  if (options.summary == nullptr) return;
  options.summary->pass = pass;
  options.summary->output_bytes = bytes;
}

bool can_hold(std::uint64_t bytes, std::uint64_t offset, RecordCount records) {
  const std::uint64_t left = bytes > offset ? bytes - offset : 0;
  return records <= RecordCount{left} + 1;
}

void check_describable(std::int64_t elements, std::int32_t count) {
  if (count < 1) return;
  constexpr std::int64_t kLimit = (std::int64_t{1} << 60) - 1;
  if (INT64_MAX / count < elements || elements * count > kLimit) throw FatalError::overflow();
}

void run_merge(Merge& merge, const char* standard, std::span<const std::string> names,
               RecordSink& con, Progress& progress, const OutputOptions& options) {
  const std::string output = options.file(standard);
  const Merge::Places places = merge.places();
  Warnings warn(STDERR_FILENO, &progress, options.strict, options.summary);
  if (options.quiet) warn.no_advice();
  merge.first_pass(names, con, progress, options, output);
  if (options.summary != nullptr) {
    options.summary->output = output;
    merge.summarise(*options.summary);
  }
  merge.warn_after_first_pass(warn, output);
  warn.flush();
  merge.after_first_pass(con);
  check_replaceable(output, places.replace);

  const auto out = stream_second_pass(
      {output, warn, progress, merge.sequential_memory(), merge.block_bytes()},
      [&] { return merge.streamed_pass(progress, warn, options); },
      [&] { merge.check_blocks(progress); },
      [&](std::size_t blocks, bool next_name) { merge.reading_lines(con, blocks, next_name); });
  if (!out) return merge.sequential_pass(con, progress, warn, options);

  // Streamed: every block read, so nothing can fall back any more. The
  // console lines are those of the sequential pass; a failure of the output,
  // held until now, is reported by the commit after them, as the sequential
  // pass reports it after its own.
  merge.reading_lines(con, names.size(), false);
  merge.after_reading_lines(con);
  progress.finish();
  write_free(con, {"Writing ", output}, places.writing);
  Merge::before_commit(options, "streamed", merge.output_bytes());
  // In place before the driver's closing banner.
  out->commit(places.commit);
}

}  // namespace wfmerge
