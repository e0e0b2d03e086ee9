// Pass 2 as the program's statements give it: every block's centres and the
// first block's atoms gathered into arrays, then "wann_centres.xyz" written
// from them. This is the reference for the streamed pass, and the path that
// reports every failure in the statements' own order.
#include "base/allocate.h"
#include "base/fatal.h"
#include "centres/internal.h"
#include "console/progress.h"
#include "files/input_file.h"
#include "files/output_file.h"
#include "files/record_sink.h"
#include "records/edit_pattern.h"
#include "records/free_format.h"
#include "text/text256.h"

namespace wfmerge::centres {

namespace {

std::uint64_t bytes_for(std::int32_t count, std::uint64_t each) {
  return count > 0 ? static_cast<std::uint64_t>(count) * each : 0;
}

}  // namespace

Dense read_dense(const Plan& plan, RecordSink& con, Progress& progress) {
  const std::int32_t total = plan.total;
  const std::int32_t natoms = plan.natoms;
  Dense d;
  d.centre_xyz = allocate_array<Xyz>(bytes_for(total, sizeof(Xyz)), at(Line::kAllocateCentres));
  write_free(con, {"number of atoms = ", natoms}, at(Line::kAtomsLine));
  d.atom_name =
      allocate_array<AtomName>(bytes_for(natoms, sizeof(AtomName)), at(Line::kAllocateNames));
  d.atom_xyz = allocate_array<Xyz>(bytes_for(natoms, sizeof(Xyz)), at(Line::kAllocateAtoms));
  // centre_xyz arrives zero-filled: cleared.
  clear_atoms(d.atom_name.get(), d.atom_xyz.get(), natoms);

  // The centres of every block, the atoms of the first.
  std::int32_t icentre = 0;
  State state = plan.after_pass1;
  std::uint64_t read_before = 0;  // bytes of the blocks before this one
  for (std::size_t i = 0; i < plan.blocks.size(); ++i) {
    const Block& block = plan.blocks[i];
    write_free(con, {"Reading ", block.name}, at(Line::kReadingLine));
    InputFile in(block.name, at(Line::kReopenBlock), &block.identity);
    read_heading(in, state, Line::kRereadCount, Line::kRereadComment);
    for (std::int32_t c = 0; c < block.ncentres; ++c) {
      ++icentre;
      if (icentre > total) {
        write_free(con, {"Something wrong, too many centres", icentre, total},
                   at(Line::kTooManyCentres));
        throw QuietStop{};
      }
      read_site(in, state.token.data(), Text256::kLength, d.centre_xyz[icentre - 1],
                Line::kReadCentre);
      if ((c & 4095) == 4095) progress.reached(read_before + in.bytes_read());
    }
    if (i == 0) {
      for (std::int32_t j = 0; j < natoms; ++j)
        read_site(in, d.atom_name[j].data(), 2, d.atom_xyz[j], Line::kReadAtom);
    }
    in.check_unchanged(at(Line::kCloseBlock));  // still the file that pass 1 counted
    read_before += static_cast<std::uint64_t>(block.identity.size);
    progress.reached(read_before);
  }  // each closed: 104
  return d;
}

void write_dense(const Plan& plan, const Dense& d, RecordSink& out) {
  write_heading(out, plan);
  WriteList values;
  for (std::int32_t s = 0; s < plan.total; ++s) {
    values.clear();
    write_edited(out, centre_pattern(), values.reals(d.centre_xyz[s].data(), 3),
                 at(Line::kWriteCentre));
  }
  write_atoms(out, d.atom_name.get(), d.atom_xyz.get(), plan.natoms);
}

}  // namespace wfmerge::centres
