// Pass 2 streamed: each block's centre records written to the merged file as
// they are read (the file holds them in block order), only the first
// block's atoms held until the end. No array grows with the centres.
#include "centres/layout.h"
#include "centres/site_record.h"

namespace wfmerge::centres {

std::unique_ptr<OutputFile> streamed_pass(const Plan& plan, Progress& progress,
                                          const OutputOptions& options) {
  const std::int32_t natoms = plan.natoms;
  std::vector<AtomName> atom_name(static_cast<std::size_t>(std::max(natoms, 0)));
  std::vector<Xyz> atom_xyz(atom_name.size());
  clear_atoms(atom_name.data(), atom_xyz.data(), natoms);

  progress.set_total(output_size(plan));
  // A fault of the output is held until every block has been read: a fault
  // of a block, which the sequential pass reports before it opens the
  // output, comes first.
  auto out = std::make_unique<OutputFile>("wann_centres.xyz", at(110), &progress,
                                          OutputPlan{output_size(plan), true, options.sync});
  write_heading(*out, plan);
  WriteList values;

  std::int32_t icentre = 0;
  const EditPattern& centre = centre_pattern();
  const auto length = static_cast<std::size_t>(centre.flat_start().length);
  State state = plan.after_pass1;
  for (std::size_t i = 0; i < plan.files.size(); ++i) {
    InputFile in(plan.files[i], at(88), &plan.identity[i]);
    read_heading(in, state, 89, 90);
    for (std::int32_t c = 0; c < plan.ncentres[i]; ++c) {
      if (++icentre > plan.total) throw StreamAbandoned{};  // the capacity guard's case
      // The usual record, a symbol and three numbers separated by blanks,
      // is made into its centre record from the texts; any other is read
      // by the statement's general way and written from the values.
      const std::string_view rec = in.take_record(at(97));
      std::string_view site[4];
      if (simple_values(rec, site, 4)) {
        state.token.assign(site[0]);
        // A text that is no number: the sequential pass reports it.
        if (!site_record(centre, site + 1, out->emit_space(length, at(114))))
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
                at(97));
      values.clear();
      write_edited(*out, centre, values.reals(xyz.data(), 3), at(114));
    }
    if (i == 0) {
      for (std::int32_t j = 0; j < natoms; ++j)
        read_site(in, atom_name[j].data(), 2, atom_xyz[j], 101);
    }
    // Read as far as the merge reads it: still the file pass 1 counted?
    try {
      in.check_unchanged(at(104));
    } catch (const FileChanged& changed) {
      throw BlockChanged{i, changed};
    }
  }
  write_atoms(*out, atom_name.data(), atom_xyz.data(), natoms);
  return out;
}

}  // namespace wfmerge::centres
