"""The centres merge in the program's statement order: console lines,
centres and atoms, or a Failure.
"""
import re

from reading import *  # noqa: F401,F403 (the shared reading rules)


def merge_centres(files, names, output="wann_centres.xyz"):
    """Console lines, then the centres and the atoms (name, x, y, z)."""
    con = []
    state = {"nsites": 0, "token": " " * 256}

    def place(line, name):
        return 'centres:%d: file "%s"' % (line, name)

    def heading(block, nline, cline):
        state["nsites"] = keep(state["nsites"], read_free(block, ["int"], place(nline, block.name))[0])
        state["token"] = keep(state["token"], read_free(block, [256], place(cline, block.name))[0])

    try:
        ncentres, atoms_of, late_of = [], [], []
        for b, name in enumerate(names, 1):
            block = Block(name, files[name])
            heading(block, 64, 65)
            n, late = 0, 0
            for s in range(state["nsites"]):
                state["token"] = keep(state["token"], read_free(block, [256], place(67, name))[0])
                centre = state["token"].rstrip(" ") == "X"
                if centre and n < s and not late:
                    late = s + 1
                n += centre
            ncentres.append(n)
            atoms_of.append(state["nsites"] - n)
            late_of.append(late)
            con.append(("block # ", b, "file = ", name, " ncentres = ", n))
        total = sum(ncentres)
        con.append(("Final number of centres = ", total))
        natoms = state["nsites"] - (ncentres[-1] if ncentres else 0)
        warns = name_warnings(names, output)
        for b, name in enumerate(names):
            if late_of[b]:
                warns.append(("with a centre (X) after an atom record",
                              'block %d ("%s"): site record %d is a centre (X) after an atom '
                              "record; centres must come first, as the merged file takes "
                              "the block's first %s as its centres, atom "
                              "coordinates among them"
                              % (b + 1, name, late_of[b], counted(ncentres[b], "site record"))))
            if b + 1 < len(names) and atoms_of[b] != natoms:
                warns.append(("whose atom count differs from the last block's",
                              'block %d ("%s") has %s, the last block ("%s") %d: '
                              "the merged file holds %s, the count of the last "
                              "block and the atoms of the first"
                              % (b + 1, name, counted(atoms_of[b], "atom record"), names[-1],
                                 natoms, counted(natoms, "atom record"))))
        con.append(("number of atoms = ", natoms))
        centres = []
        atoms = [["  ", 0.0, 0.0, 0.0] for _ in range(max(natoms, 0))]
        for i, name in enumerate(names):
            con.append(("Reading ", name))
            block = Block(name, files[name])
            heading(block, 89, 90)
            for _ in range(ncentres[i]):
                v = read_free(block, [256, "real", "real", "real"], place(97, name))
                state["token"] = keep(state["token"], v[0])
                centres.append([keep(0.0, x) for x in v[1:]])
            if i == 0:
                for atom in atoms:
                    v = read_free(block, [2, "real", "real", "real"], place(101, name))
                    for j in range(4):
                        atom[j] = keep(atom[j], v[j])
        con.append(("Writing ", output))
    except Failure as f:
        f.console = con
        f.warnings = capped(locals().get("warns", []))
        raise
    return con, centres, natoms, atoms, capped(warns)
