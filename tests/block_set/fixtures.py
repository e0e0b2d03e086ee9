"""The cases of mode all: block sets, each block a directory (or the prefix
of its files) with a file of every kind or of some kinds, and the console
lines, merged files and reports expected of them. Each kind's part comes
from that kind's own model; what the set adds (its kinds, its checks of one
kind against another, one banner) is written here."""
import os

import records
from records import *  # noqa: F401,F403 (the formats and the case layout)

records.register_cases("block_set", "all_")

umatrix = records.load("umatrix", "fixtures")
centres = records.load("centres", "fixtures")
hamiltonian = records.load("hamiltonian", "fixtures")
wsvec = records.load("wsvec", "fixtures")

# The kinds in the order they are merged: name, mode, suffix.
KINDS = [("u", "U", "_u.mat"), ("u_dis", "U_dis", "_u_dis.mat"),
         ("centres", "centres", "_centres.xyz"), ("hr", "hr", "_hr.dat"),
         ("wsvec", "wsvec", "_wsvec.dat")]
OLD = "an earlier merged file\n"
RVECS = hamiltonian.RVECS7
DEGEN = [1, 2, 1, 4, 1, 2, 1]
TRUE = wsvec.TRUE


def set_block(rng, nw, nbnd, kpts, atoms, label):
    """The five files of one block of nw WFs, disentangled from nbnd bands,
    at `kpts`; its centres, then `atoms`."""
    return {
        "_u.mat": umatrix.u_file(" block %s, unitary matrices" % label, kpts,
                                 [umatrix.random_unitary(nw, rng) for _ in kpts]),
        "_u_dis.mat": umatrix.dis_file(" block %s, disentanglement" % label, kpts,
                                       [umatrix.random_matrix(nbnd, nw, rng) for _ in kpts],
                                       nw, nbnd),
        "_centres.xyz": centres.xyz_file(
            [("X", rng.uniform(0, 5), rng.uniform(0, 5), rng.uniform(0, 5)) for _ in range(nw)] +
            atoms, comment=" block %s centres" % label),
        "_hr.dat": hamiltonian.hr_file(" block %s Hamiltonian" % label, RVECS, DEGEN,
                                       hamiltonian.random_hoppings(nw, len(RVECS), rng)),
        "_wsvec.dat": wsvec.wsvec_file(TRUE, RVECS, wsvec.random_shifts(nw, len(RVECS), rng)),
    }


def files_of(blocks, kinds=None, prefix="wann"):
    """{path: text} for blocks {directory: {suffix: text}}."""
    out = {}
    for d, texts in blocks.items():
        for suffix, text in texts.items():
            if kinds is None or suffix in kinds:
                out[d + "/" + prefix + suffix] = text
    return out


def kinds_present(files, prefixes):
    return [k for k in KINDS if prefixes[0] + k[2] in files]


def set_run(files, prefixes, out_prefix="wann"):
    """What the set gives where every kind merges: stdout, {output: text},
    stderr lines."""
    stdout, outputs, stderr = [], {}, []
    for _, mode, suffix in kinds_present(files, prefixes):
        names = [p + suffix for p in prefixes]
        con, text, warns = records.model_result(mode, files, names, out_prefix + suffix)
        stdout += driver_head(len(names), mode) + con
        outputs[out_prefix + suffix] = text
        stderr += warns or []
    return stdout + BANNER, outputs, stderr or None


def set_failure(files, prefixes, upto, report, out_prefix="wann"):
    """A set whose kind `upto` (its mode) is the last to run: the kinds
    before it merge, then it runs (to its end, where a check of the set
    refuses it after, or to its own failure), and the report ends the run;
    every earlier file of the outputs is left as it was."""
    stdout, stderr = [], []
    for _, mode, suffix in kinds_present(files, prefixes):
        names = [p + suffix for p in prefixes]
        stdout += driver_head(len(names), mode)
        try:
            con, _, warns = records.model_result(mode, files, names, out_prefix + suffix)
            stdout += con
            stderr += warns or []
        except records.reading.Failure as f:
            stdout += [free(*line) for line in f.console]
            stderr += f.warnings
            break
        if mode == upto:
            break
    return stdout, stderr + [report]


def old_outputs(files, prefixes, out_prefix="wann"):
    return {out_prefix + suffix: OLD for _, _, suffix in KINDS}


def set_cases(rng):
    kpts = [tuple(round(rng.uniform(-0.5, 0.5), 10) for _ in range(3)) for _ in range(3)]
    atoms = [("Si", 0.0, 0.0, 0.0), ("Si", 1.3575, 1.3575, 1.3575)]
    one = set_block(rng, 2, 3, kpts, atoms, "1")
    two = set_block(rng, 3, 4, kpts, atoms, "2")
    blocks = {"occ_1": one, "occ_2": two}
    files = files_of(blocks)
    prefixes = ["occ_1/wann", "occ_2/wann"]
    # The example set that `make demo` merges.
    ex = os.path.join(ROOT, "examples", "set")
    for path, text in files.items():
        os.makedirs(os.path.dirname(os.path.join(ex, path)), exist_ok=True)
        with open(os.path.join(ex, path), "w") as f:
            f.write(text)

    # Every kind, the blocks named by their directories (a slash after one
    # too) or by their prefixes; an earlier result of each kind replaced.
    for name, args in [("all_two_blocks", ["all", "occ_1", "occ_2/"]),
                       ("all_prefixes", ["all", "occ_1/wann", "occ_2/wann"])]:
        stdout, outputs, stderr = set_run(files, prefixes)
        given = dict(files)
        given.update(old_outputs(files, prefixes))
        write_case(name, args, given, stdout, 0, outputs, stderr)
    # Some kinds only: those that block 1 has.
    some = files_of(blocks, kinds=["_u.mat", "_hr.dat"])
    stdout, outputs, stderr = set_run(some, prefixes)
    write_case("all_some_kinds", ["all", "occ_1", "occ_2"], some, stdout, 0, outputs, stderr)
    # -o names the merged files' prefix.
    stdout, outputs, stderr = set_run(files, prefixes, "merged/si")
    given = dict(files)
    given["merged/si_u.mat"] = OLD
    write_case("all_output_prefix", ["all", "-o", "merged/si", "occ_1", "occ_2"], given, stdout, 0,
               outputs, stderr)
    # One block: the set of its own kinds.
    stdout, outputs, stderr = set_run(files_of({"occ_1": one}), ["occ_1/wann"])
    write_case("all_one_block", ["all", "occ_1"], files_of({"occ_1": one}), stdout, 0, outputs,
               stderr)

    def failure(name, args, given, report, upto=None):
        given = dict(given)
        given.update(old_outputs(given, prefixes))
        if upto is None:
            stdout = []
        else:
            stdout, stderr = set_failure(given, prefixes, upto, report)
            report = stderr
        write_case(name, args, given, stdout, 2, old_outputs(given, prefixes),
                   report if isinstance(report, list) else [report])

    # The kinds of the blocks: block 2 lacks one that block 1 has, or has one
    # more; a block of none.
    lacking = dict(files)
    del lacking["occ_2/wann_hr.dat"]
    failure("all_missing_kind", ["all", "occ_1", "occ_2"], lacking,
            'set:12: file "occ_2/wann_hr.dat": no such file: block 2 ("occ_2/wann") lacks the hr '
            'file that block 1 ("occ_1/wann") has ("occ_1/wann_hr.dat"): every block of a set '
            'must have the same kinds of file')
    extra = files_of(blocks, kinds=["_u.mat", "_centres.xyz"])
    extra["occ_2/wann_wsvec.dat"] = two["_wsvec.dat"]
    failure("all_extra_kind", ["all", "occ_1", "occ_2"], extra,
            'set:12: file "occ_2/wann_wsvec.dat": block 2 ("occ_2/wann") has a wsvec file, which '
            'block 1 ("occ_1/wann") lacks ("occ_1/wann_wsvec.dat"): every block of a set must '
            'have the same kinds of file')
    nothing = {"occ_3/notes.txt": "no Wannier files here\n"}
    nothing.update(files)
    failure("all_no_kind", ["all", "occ_3", "occ_1"], nothing,
            'set:11: file "occ_3/wann_*": block 1 ("occ_3/wann") has none of the files '
            'occ_3/wann_u.mat, occ_3/wann_u_dis.mat, occ_3/wann_centres.xyz, occ_3/wann_hr.dat, '
            'occ_3/wann_wsvec.dat: name each block by the prefix of its files (DIR/wann) or by '
            'their directory')
    # A merged file that is one of the blocks' files is refused before
    # anything is read: -o naming a block's prefix, or the set of the
    # directory the run is in.
    write_case("all_output_names_a_block", ["all", "-o", "occ_1/wann", "occ_1", "occ_2"], files,
               [], 2, dict(files),
               ['wfmerge: the set\'s merged file "occ_1/wann_u.mat" is the file of block 1, '
                '"occ_1/wann_u.mat", which this run reads and never writes; give the set\'s '
                'merged file a name of its own (-o names the prefix of the merged files)'])
    here = {name[len("occ_1/"):]: text for name, text in files.items() if name.startswith("occ_1/")}
    write_case("all_set_of_the_directory_it_is_in", ["all", "."], here, [], 2, dict(here),
               ['wfmerge: the set\'s merged file "wann_u.mat" is the file of block 1, '
                '"./wann_u.mat", which this run reads and never writes'])
    write_case("all_no_blocks", ["all"], {}, [], 2,
               stderr=["wfmerge: mode all needs at least one block: the prefix of its files "
                       "(DIR/wann) or their directory"])

    # The kinds held to each other, block by block.
    wrong_centres = dict(files)
    wrong_centres["occ_2/wann_centres.xyz"] = centres.xyz_file(
        [("X", 1.0, 2.0, 3.0), ("X", 2.0, 3.0, 4.0)] + atoms, comment=" two centres")
    failure("all_functions_differ", ["all", "occ_1", "occ_2"], wrong_centres,
            'set:20: file "occ_2/wann_centres.xyz": block 2 has 2 WFs here and 3 in '
            '"occ_2/wann_u.mat": the files of one block must describe the same Wannier functions',
            "centres")
    # Fewer k-points in block 1's disentanglement matrices (mode U_dis
    # takes them, with its warning) than in its unitary matrices.
    fewer = dict(files)
    fewer["occ_1/wann_u_dis.mat"] = umatrix.dis_file(
        " fewer", kpts[:2], [umatrix.random_matrix(3, 2, rng) for _ in kpts[:2]], 2, 3)
    failure("all_kpoints_differ", ["all", "occ_1", "occ_2"], fewer,
            'set:21: file "occ_1/wann_u_dis.mat": block 1 has 2 k-points here and 3 in '
            '"occ_1/wann_u.mat": the matrices of one block must be at the same k-points', "U_dis")
    moved = dict(files)
    shifted = [kpts[0], kpts[1], (0.25, 0.0, -0.125)]
    moved["occ_1/wann_u_dis.mat"] = umatrix.dis_file(
        " moved", shifted, [umatrix.random_matrix(3, 2, rng) for _ in shifted], 2, 3)
    failure("all_coordinates_differ", ["all", "occ_1", "occ_2"], moved,
            'set:22: file "occ_1/wann_u_dis.mat": block 1\'s k-point 3 is (0.25, 0, -0.125) here '
            'and (%.10g, %.10g, %.10g) in "occ_1/wann_u.mat": the matrices of one block must be at '
            'the same k-points' % kpts[2], "U_dis")
    swapped = dict(files)
    order = [RVECS[1], RVECS[0]] + RVECS[2:]
    for d, nw in (("occ_1", 2), ("occ_2", 3)):
        swapped[d + "/wann_wsvec.dat"] = wsvec.wsvec_file(TRUE, order,
                                                          wsvec.random_shifts(nw, 7, rng))
    failure("all_rvectors_differ", ["all", "occ_1", "occ_2"], swapped,
            'set:23: file "occ_1/wann_wsvec.dat": R vector 1 is (0, -1, 0) here and (-1, 0, 0) in '
            '"occ_1/wann_hr.dat": the shifts must be those of the Hamiltonian\'s R vectors, in its '
            'order', "wsvec")
    # The last kind fails on its own: every earlier kind's file written and
    # none put in place.
    broken = dict(files)
    lines = two["_wsvec.dat"].split("\n")
    lines[3] = "    0  one    0"
    broken["occ_2/wann_wsvec.dat"] = "\n".join(lines)
    failure("all_last_kind_fails", ["all", "occ_1", "occ_2"], broken,
            'wsvec:315: file "occ_2/wann_wsvec.dat", record 4: bad value "one" where an integer '
            'was expected', "wsvec")


def cases(rng):
    """Every case of mode all; `rng` gives the random blocks."""
    set_cases(rng)
