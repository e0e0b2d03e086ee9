// Pass 2 streamed: each block's centre records written to the merged file as
// they are read (the file holds them in block order), only the first
// block's atoms held until the end. No array grows with the centres. Where
// pass 1 wrote the leading centre records already (EarlyCentres), it takes
// over the file there, and reads only what pass 1 left.
#include "centres/layout.h"
#include "centres/site_record.h"
#include "console/progress.h"
#include "files/input_file.h"
#include "files/output_file.h"
#include "files/record_sink.h"
#include "passes/streamed_pass.h"
#include "records/edit_pattern.h"
#include "records/free_format.h"
#include "text/fixed_format.h"

namespace wfmerge::centres {

namespace {

// Block `i`'s file read as far as the merge reads it: still the file pass 1
// counted?
void check_read(const InputFile& in, std::size_t i) {
  try {
    in.check_unchanged(at(Line::kCloseBlock));
  } catch (const FileChanged& changed) {
    throw BlockChanged{i, changed};
  }
}

// The same for block `i`, which pass 1 read last, in full, and closed.
void check_read(const Plan& plan, std::size_t i) {
  try {
    check_unchanged(plan.files[i], plan.identity[i], at(Line::kCloseBlock));
  } catch (const FileChanged& changed) {
    throw BlockChanged{i, changed};
  }
}

void read_atoms(InputFile& in, std::int32_t natoms, AtomName* name, Xyz* xyz) {
  for (std::int32_t j = 0; j < natoms; ++j)
    read_site(in, name[j].data(), 2, xyz[j], Line::kReadAtom);
}

// The first block's atom records read and written one by one, for when
// nothing comes between them in the merged file: an atom as the merge
// starts it, read and written at once, is what the atom arrays would hold
// and give. The usual record, a symbol and three numbers separated by
// blanks, is made into its atom record from the texts.
void stream_atoms(InputFile& in, std::int32_t natoms, RecordSink& out) {
  for (std::int32_t j = 0; j < natoms; ++j) {
    const std::string_view rec = in.take_record(at(Line::kReadAtom));
    std::string_view site[4];
    if (simple_values(rec, site, 4) &&
        emit_site_record(out, atom_pattern(), site, at(Line::kWriteAtom))) {
      in.end_statement();
      continue;
    }
    AtomName name = {' ', ' '};
    Xyz xyz = {0.0, 0.0, 0.0};
    read_site(in, rec, name.data(), 2, xyz, Line::kReadAtom);
    write_atoms(out, &name, &xyz, 1);
  }
}

}  // namespace

std::unique_ptr<OutputFile> streamed_pass(const Plan& plan, Progress& progress,
                                          const OutputOptions& options, EarlyCentres* early) {
  const std::int32_t natoms = plan.natoms;
  const std::size_t blocks = plan.files.size();
  // Pass 1 wrote every centre: the atoms follow at once, without arrays.
  const bool atoms_next = early != nullptr && early->block == blocks && blocks > 0;
  std::vector<AtomName> atom_name(atoms_next ? 0 : static_cast<std::size_t>(std::max(natoms, 0)));
  std::vector<Xyz> atom_xyz(atom_name.size());
  clear_atoms(atom_name.data(), atom_xyz.data(), static_cast<std::int32_t>(atom_name.size()));

  const std::uint64_t size = output_size(plan);
  progress.set_total(size);
  std::unique_ptr<OutputFile> out;
  std::size_t first = 0;  // the first block read here
  std::int32_t icentre = 0;
  State state = plan.after_pass1;
  if (early != nullptr) {
    out = std::move(early->out);
    out->reserve(size, at(Line::kOpenOutput));
    progress.add(early->bytes);
    first = early->block;
    for (std::size_t i = 0; i < first; ++i) icentre += plan.ncentres[i];
    if (first > 0 || early->heading_read) state = early->state;
    // The first block's atoms, where its centres end, when pass 1 wrote
    // all of them.
    if (first > 0 && natoms > 0) {
      InputFile in(plan.files[0], at(Line::kReopenBlock), &plan.identity[0]);
      in.resume(early->first_atoms);
      if (atoms_next)
        stream_atoms(in, natoms, *out);
      else
        read_atoms(in, natoms, atom_name.data(), atom_xyz.data());
      check_read(in, 0);
    }
    // The blocks whose centres pass 1 wrote in full were last read there:
    // each must still be the file it counted.
    for (std::size_t i = first > 0 && natoms > 0 ? 1 : 0; i < first; ++i) check_read(plan, i);
  } else {
    // A fault of the output is held until every block has been read: a
    // fault of a block, which the sequential pass reports before it opens
    // the output, comes first.
    out = std::make_unique<OutputFile>(options.file(kOutputName), at(Line::kOpenOutput), &progress,
                                       OutputPlan{size, true, options.sync});
    write_heading(*out, plan);
  }
  WriteList values;

  const EditPattern& centre = centre_pattern();
  const auto length = static_cast<std::size_t>(centre.flat_start().length);
  for (std::size_t i = first; i < blocks; ++i) {
    InputFile in(plan.files[i], at(Line::kReopenBlock), &plan.identity[i]);
    std::int32_t c = 0;
    if (early != nullptr && i == first && early->heading_read) {
      in.resume(early->at);
      c = early->centres;
      icentre += c;
    } else {
      read_heading(in, state, Line::kRereadCount, Line::kRereadComment);
    }
    for (; c < plan.ncentres[i]; ++c) {
      if (++icentre > plan.total) throw StreamAbandoned{};  // the capacity guard's case
      // The usual record, a symbol and three numbers separated by blanks,
      // is made into its centre record from the texts; any other is read
      // by the statement's general way and written from the values.
      const std::string_view rec = in.take_record(at(Line::kReadCentre));
      std::string_view site[4];
      if (simple_values(rec, site, 4)) {
        state.token.assign(site[0]);
        // A text that is no number: the sequential pass reports it.
        if (!site_record(centre, site, out->emit_space(length, at(Line::kWriteCentre))))
          throw StreamAbandoned{};
        in.end_statement();
        continue;
      }
      // The centre's slot as the merge cleared it: an item that takes no
      // value keeps 0.0.
      Xyz xyz = {0.0, 0.0, 0.0};
      read_free(in, rec,
                {FreeTarget::text(&state.token), FreeTarget::real(&xyz[0]),
                 FreeTarget::real(&xyz[1]), FreeTarget::real(&xyz[2])},
                at(Line::kReadCentre));
      values.clear();
      write_edited(*out, centre, values.reals(xyz.data(), 3), at(Line::kWriteCentre));
    }
    if (i == 0) read_atoms(in, natoms, atom_name.data(), atom_xyz.data());
    check_read(in, i);
  }
  if (!atoms_next) write_atoms(*out, atom_name.data(), atom_xyz.data(), natoms);
  if (early != nullptr) {
    // The count record, now that the count is known: the same six
    // characters that its pattern writes.
    char count[6];
    format_integer(count, 6, std::int64_t{plan.total} + natoms, false);
    out->overwrite_start(std::string_view(count, sizeof count));
  }
  return out;
}

}  // namespace wfmerge::centres
