// Pass 2 streamed: each block's centre records written to the merged file as
// they are read (the file holds them in block order), only the first
// block's atoms held until the end. No array grows with the centres. Where
// pass 1 wrote the leading centre records already (EarlyCentres), it takes
// over the file there, and reads only what pass 1 left.
#include <algorithm>

#include "centres/internal.h"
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
    check_unchanged(plan.blocks[i].name, plan.blocks[i].identity, at(Line::kCloseBlock));
  } catch (const FileChanged& changed) {
    throw BlockChanged{i, changed};
  }
}

void read_atoms(InputFile& in, std::int32_t natoms, AtomName* name, Xyz* xyz) {
  for (std::int32_t j = 0; j < natoms; ++j)
    read_site(in, name[j].data(), 2, xyz[j], Line::kReadAtom);
}

// The columns of a site record whose values `site` holds, and whether its
// coordinates stand in the writer's layout (those that copy_atom_records
// takes).
SiteColumns columns_of(std::string_view rec, const std::string_view site[4], bool& in_layout) {
  SiteColumns c;
  c.length = static_cast<int>(rec.size());
  // A symbol of one letter or two takes the text field's two columns.
  c.symbol = std::max(2, static_cast<int>(site[0].size()));
  in_layout = site[0].data() == rec.data();
  for (int k = 0; k < 3; ++k) {
    const std::string_view v = site[k + 1];
    c.ends[k] = static_cast<int>(v.data() + v.size() - 1 - rec.data());
    in_layout = in_layout && coordinate_in_writer_layout(v);
  }
  return c;
}

// The first block's atom records read and written one by one, for when
// nothing comes between them in the merged file: an atom as the merge
// starts it, read and written at once, is what the atom arrays would hold
// and give. The usual record, a symbol and three numbers separated by
// blanks, is made into its atom record from the texts; once two such
// records in a row share their columns, the records that follow in them
// are made many at a time.
void stream_atoms(InputFile& in, std::int32_t natoms, RecordSink& out) {
  SiteColumns before, shaped;
  for (std::int32_t j = 0; j < natoms; ++j) {
    if (shaped.length >= 0) {
      std::size_t lead = 0, room = 0;
      const std::string_view buffered = in.buffered(lead);
      char* to = out.room(64, room, at(Line::kWriteAtom));
      const CentreRun run = copy_atom_records(atom_pattern(), shaped, buffered, lead, to, room,
                                              static_cast<std::size_t>(natoms - j));
      out.appended(run.out_bytes, at(Line::kWriteAtom));
      in.take_buffered(run.in_bytes, static_cast<std::int64_t>(run.records));
      j += static_cast<std::int32_t>(run.records);
      if (j == natoms) break;
    }
    const std::string_view rec = in.take_record(at(Line::kReadAtom));
    std::string_view site[4];
    if (simple_values(rec, site, 4) &&
        emit_site_record(out, atom_pattern(), site, at(Line::kWriteAtom))) {
      bool in_layout = false;
      const SiteColumns columns = columns_of(rec, site, in_layout);
      shaped = in_layout && columns == before && columns.shapeable() ? columns : SiteColumns{};
      before = in_layout ? columns : SiteColumns{};
      in.end_statement();
      continue;
    }
    before = shaped = SiteColumns{};
    AtomName name = {' ', ' '};
    Xyz xyz = {0.0, 0.0, 0.0};
    read_site(in, rec, name.data(), 2, xyz, Line::kReadAtom);
    write_atoms(out, &name, &xyz, 1);
  }
}

}  // namespace

namespace {

// Pass 2 streamed, block by block, into one merged file.
class Streamer {
 public:
  Streamer(const Plan& plan, bool atoms_next, OutputFile& out)
      : plan_(plan),
        atoms_next_(atoms_next),
        atom_name_(atoms_next ? 0 : static_cast<std::size_t>(std::max(plan.natoms, 0))),
        atom_xyz_(atom_name_.size()),
        state_(plan.after_pass1),
        centre_(centre_pattern()),
        length_(static_cast<std::size_t>(centre_.flat_start().length)),
        out_(&out) {
    clear_atoms(atom_name_.data(), atom_xyz_.data(), static_cast<std::int32_t>(atom_name_.size()));
  }

  // The merged file's heading, for a file that pass 1 did not open.
  void start() { write_heading(*out_, plan_); }

  // Takes over the merged file where pass 1 left it (see EarlyCentres):
  // the first block's atoms, when pass 1 wrote all of its centres, and a
  // check of every block that pass 1 read last. Returns the first block
  // that is left to stream.
  std::size_t take_over(EarlyCentres& early, Progress& progress) {
    const std::int32_t natoms = plan_.natoms;
    progress.add(early.bytes);
    const std::size_t first = early.block;
    for (std::size_t i = 0; i < first; ++i) icentre_ += plan_.blocks[i].ncentres;
    if (first > 0 || early.heading_read) state_ = early.state;
    if (first > 0 && natoms > 0) {
      InputFile in(plan_.blocks[0].name, at(Line::kReopenBlock), &plan_.blocks[0].identity);
      in.resume(early.first_atoms);
      if (atoms_next_)
        stream_atoms(in, natoms, *out_);
      else
        read_atoms(in, natoms, atom_name_.data(), atom_xyz_.data());
      check_read(in, 0);
    }
    // The blocks whose centres pass 1 wrote in full were last read there:
    // each must still be the file it counted.
    for (std::size_t i = first > 0 && natoms > 0 ? 1 : 0; i < first; ++i) check_read(plan_, i);
    return first;
  }

  // Streams block `i`, from its start, or with `resume` from where pass 1
  // stopped writing its centres.
  void stream_block(std::size_t i, const EarlyCentres* resume) {
    const Block& block = plan_.blocks[i];
    InputFile in(block.name, at(Line::kReopenBlock), &block.identity);
    std::int32_t c = 0;
    if (resume != nullptr) {
      in.resume(resume->at);
      c = resume->centres;
      icentre_ += c;
    } else {
      read_heading(in, state_, Line::kRereadCount, Line::kRereadComment);
    }
    for (; c < block.ncentres; ++c) {
      if (++icentre_ > plan_.total) throw StreamAbandoned{};  // the capacity guard's case
      centre(in);
    }
    if (i == 0) read_atoms(in, plan_.natoms, atom_name_.data(), atom_xyz_.data());
    check_read(in, i);
  }

  // The atoms, and with `early` the count record, now that the count is
  // known: the same six characters that its pattern writes.
  void finish(bool early) {
    if (!atoms_next_) write_atoms(*out_, atom_name_.data(), atom_xyz_.data(), plan_.natoms);
    if (early) {
      char count[6];
      format_integer(count, 6, std::int64_t{plan_.total} + plan_.natoms, false);
      out_->overwrite_start(std::string_view(count, sizeof count));
    }
  }

 private:
  // One centre record. The usual record, a symbol and three numbers
  // separated by blanks, is made into its centre record from the texts;
  // any other is read by the statement's general way and written from the
  // values.
  void centre(InputFile& in) {
    const std::string_view rec = in.take_record(at(Line::kReadCentre));
    std::string_view site[4];
    if (simple_values(rec, site, 4)) {
      state_.token.assign(site[0]);
      // A text that is no number: the sequential pass reports it.
      if (!site_record(centre_, site, out_->emit_space(length_, at(Line::kWriteCentre))))
        throw StreamAbandoned{};
      in.end_statement();
      return;
    }
    // The centre's slot as the merge cleared it: an item that takes no
    // value keeps 0.0.
    Xyz xyz = {0.0, 0.0, 0.0};
    read_free(in, rec,
              {FreeTarget::text(&state_.token), FreeTarget::real(&xyz[0]),
               FreeTarget::real(&xyz[1]), FreeTarget::real(&xyz[2])},
              at(Line::kReadCentre));
    values_.clear();
    write_edited(*out_, centre_, values_.reals(xyz.data(), 3), at(Line::kWriteCentre));
  }

  const Plan& plan_;
  const bool atoms_next_;  // the atoms follow the centres at once, without arrays
  std::vector<AtomName> atom_name_;
  std::vector<Xyz> atom_xyz_;
  State state_;
  std::int32_t icentre_ = 0;
  const EditPattern& centre_;
  const std::size_t length_;
  OutputFile* out_;
  WriteList values_;
};

}  // namespace

void stream(const Plan& plan, OutputFile& out, Progress& progress, EarlyCentres* early) {
  const std::size_t blocks = plan.blocks.size();
  // Pass 1 wrote every centre: the atoms follow at once, without arrays.
  Streamer streamer(plan, early != nullptr && early->block == blocks && blocks > 0, out);
  std::size_t first = 0;  // the first block read here
  if (early != nullptr)
    first = streamer.take_over(*early, progress);
  else
    streamer.start();
  for (std::size_t i = first; i < blocks; ++i)
    streamer.stream_block(i,
                          early != nullptr && i == first && early->heading_read ? early : nullptr);
  streamer.finish(early != nullptr);
}

}  // namespace wfmerge::centres
