"""The cases of the centres merge: its XYZ block files, and the console
lines, files and reports expected of them.
"""
import cmath
import math
import os

import records
from records import *  # noqa: F401,F403 (the formats and the case layout)

model = records.load("centres", "model")
records.register_cases("centres", "centres_", "warn_centres_")


def centre_record(x, y, z):
    return "X      " + fixed(x, 14, 8) + "   " + fixed(y, 14, 8) + "   " + fixed(z, 14, 8)


def atom_record(name, x, y, z):
    return (name + " ")[:2] + "     " + fixed(x, 14, 8) + "   " + fixed(y, 14, 8) + "   " + fixed(z, 14, 8)


def xyz_file(sites, comment="block file", count=None):
    lines = [str(len(sites) if count is None else count), comment]
    for s in sites:
        lines.append("%s %.8f %.8f %.8f" % s)
    return "\n".join(lines) + "\n"


def centres_result(blocks, natoms, atoms):
    centres = [s for b in blocks for s in b if s[0] == "X"]
    lines = [integer(len(centres) + natoms, 6), " Wannier centres, written by tolvik"]
    lines += [centre_record(*s[1:]) for s in centres]
    lines += [atom_record(*a) for a in atoms]
    return "\n".join(lines) + "\n"


def centres_console(names, ncs, total, natoms):
    lines = [free("block # ", b, "file = ", n, " ncentres = ", c)
             for b, (n, c) in enumerate(zip(names, ncs), 1)]
    lines += [free("Final number of centres = ", total), free("number of atoms = ", natoms)]
    lines += [free("Reading ", n) for n in names]
    lines.append(free("Writing ", "wann_centres.xyz"))
    return lines


def centres_cases():
    atoms = [("Si", 0.0, 1.2, -3.456), ("O", 1.5, -0.25, 10.125), ("Fe", 2.0, 2.0, 2.0)]
    c1 = [("X", 0.1, 0.2, 0.3), ("X", -1.0, -2.0, -3.0)]
    c2 = [("X", 5.5, 6.5, 7.5)]
    f1 = xyz_file(c1 + atoms, "block 1")
    f2 = xyz_file(c2 + atoms, "block 2")
    names = ["c1.xyz", "c2.xyz"]
    out = centres_result([c1, c2], 3, atoms)
    write_case("centres_two_blocks", ["centres"] + names, {"c1.xyz": f1, "c2.xyz": f2},
               driver_head(2, "centres") + centres_console(names, [2, 1], 3, 3) + BANNER,
               outputs={"wann_centres.xyz": out})
    ex = os.path.join(ROOT, "examples")
    with open(os.path.join(ex, "block1.xyz"), "w") as f:
        f.write(f1)
    with open(os.path.join(ex, "block2.xyz"), "w") as f:
        f.write(f2)

    none = xyz_file(atoms, "no centres")
    write_case("centres_block_without_centres", ["centres", "n.xyz", "c2.xyz"],
               {"n.xyz": none, "c2.xyz": f2},
               driver_head(2, "centres") + centres_console(["n.xyz", "c2.xyz"], [0, 1], 1, 3) + BANNER,
               outputs={"wann_centres.xyz": centres_result([[], c2], 3, atoms)})
    write_case("centres_total_zero", ["centres", "n.xyz"], {"n.xyz": none},
               driver_head(1, "centres") + centres_console(["n.xyz"], [0], 0, 3) + BANNER,
               outputs={"wann_centres.xyz": centres_result([[]], 3, atoms)})
    only = xyz_file(c2, "only centres")
    write_case("centres_last_only_centres", ["centres", "c1.xyz", "o.xyz"],
               {"c1.xyz": f1, "o.xyz": only},
               driver_head(2, "centres") + centres_console(["c1.xyz", "o.xyz"], [2, 1], 3, 0) + BANNER,
               outputs={"wann_centres.xyz": centres_result([c1, c2], 0, [])})
    write_case("centres_no_blocks", ["centres"], {},
               driver_head(0, "centres") + centres_console([], [], 0, 0) + BANNER,
               outputs={"wann_centres.xyz": integer(0, 6) + "\n Wannier centres, written by tolvik\n"})
    # Symbols: blanks before X, a comma after it; x, X1 and Xe are atoms.
    sym = "6\nsymbols\n   X 1 2 3\nX, 4, 5, 6\nx 7 8 9\nX1 1 1 1\nXe 2 2 2\nOxygen 3 3 3\n"
    sym_atoms = [("x", 7, 8, 9), ("X1", 1, 1, 1), ("Xe", 2, 2, 2), ("Ox", 3, 3, 3)]
    write_case("centres_symbols", ["centres", "s.xyz"], {"s.xyz": sym},
               driver_head(1, "centres") + centres_console(["s.xyz"], [2], 2, 4) + BANNER,
               outputs={"wann_centres.xyz": centres_result(
                   [[("X", 1, 2, 3), ("X", 4, 5, 6)]], 4, sym_atoms)})
    # A short centre record takes its z from the next record.
    short = "2\nc\nX 1 2\n3\nSi 0 0 0\n"
    write_case("centres_short_record", ["centres", "s.xyz"], {"s.xyz": short},
               driver_head(1, "centres") + centres_console(["s.xyz"], [1], 1, 1) + BANNER,
               outputs={"wann_centres.xyz": centres_result([[("X", 1, 2, 3)]], 1, [("Si", 0, 0, 0)])})
    # Asterisk fields for a coordinate too wide and for a count above 999999.
    wide = "2\nw\nX 123456.0 -10000.0 99999.99999999\nH 0 0 0\n"
    write_case("centres_asterisks", ["centres", "w.xyz"], {"w.xyz": wide},
               driver_head(1, "centres") + centres_console(["w.xyz"], [1], 1, 1) + BANNER,
               outputs={"wann_centres.xyz": centres_result(
                   [[("X", 123456.0, -10000.0, 99999.99999999)]], 1, [("H", 0, 0, 0)])})
    # Halfway values under F14.8 go to the even neighbour.
    half = "2\nh\nX 0.001953125 -0.005859375 12.001953125\nC -0.001953125 0.005859375 0.0\n"
    write_case("centres_halfway_values", ["centres", "h.xyz"], {"h.xyz": half},
               driver_head(1, "centres") + centres_console(["h.xyz"], [1], 1, 1) + BANNER,
               outputs={"wann_centres.xyz": centres_result(
                   [[("X", 0.001953125, -0.005859375, 12.001953125)]], 1,
                   [("C", -0.001953125, 0.005859375, 0.0)])})
    write_case("centres_same_file_twice", ["centres", "c1.xyz", "c1.xyz"], {"c1.xyz": f1},
               driver_head(2, "centres") + centres_console(["c1.xyz", "c1.xyz"], [2, 2], 4, 3) + BANNER,
               outputs={"wann_centres.xyz": centres_result([c1, c1], 3, atoms)})

    fails = [
        ("centres_missing_file", ["centres", "c1.xyz", "gone.xyz"], {"c1.xyz": f1},
         ["centres:63: file \"gone.xyz\": cannot open for reading: No such file or directory"]),
        ("centres_bad_count", ["centres", "b.xyz"], {"b.xyz": "five\nc\n"},
         ["centres:64: file \"b.xyz\", record 1: bad value \"five\" where an integer was expected"]),
        ("centres_short_then_symbol", ["centres", "s.xyz"], {"s.xyz": "2\nc\nX 1 2\nSi 0 0 0\n"},
         ["centres:97: file \"s.xyz\", record 4: bad value \"Si\" where a real number was expected"]),
        ("centres_blank_comment", ["centres", "b.xyz"], {"b.xyz": "2\n\nX 1 2 3\nSi 0 0 0\n"},
         ["centres:67: file \"b.xyz\": end of file after record 4"]),
        ("centres_atoms_beyond_first_file", ["centres", "o.xyz", "c1.xyz"], {"o.xyz": only, "c1.xyz": f1},
         ["wfmerge: warning: block 1 (\"o.xyz\") has 0 atom records, the last block "
          "(\"c1.xyz\") 3: the merged file holds 3 atom records, the count of the last block "
          "and the atoms of the first",
          "centres:101: file \"o.xyz\": end of file after record 3"]),
    ]
    write_failures(fails, "wann_centres.xyz", OLD_XYZ)


def result(mode, files, names, output):
    """The console lines (after the driver's), the merged file's text and the
    warnings that the model gives."""
    con, centres, natoms, atoms, warns = model.merge_centres(files, names, output)
    lines = [integer(len(centres) + natoms, 6), " Wannier centres, written by tolvik"]
    lines += [centre_record(*c) for c in centres]
    lines += [atom_record(a[0].rstrip(" ") or " ", *a[1:]) for a in atoms]
    text = "\n".join(lines) + "\n"
    return [free(*line) for line in con], text, warns


def null_cases():
    """Every free-format statement of the centres merge meets a null value,
    a repeat count of nulls and a slash, in the first block and in a later
    one."""
    atoms = ["Si 0 1.2 -3.456", "O 1.5 -0.25 10.125", "Fe 2 2 2"]
    # The first centre is read the general way (commas), so that a later one
    # shows whether its slot starts cleared.
    blocks = {"c1.xyz": ["5", "block 1", "X,0.1,0.2,0.3", "X -1 -2 -3"] + atoms,
              "c2.xyz": ["4", "block 2", "X 5.5 6.5 7.5"] + atoms}
    # Which record of a block each statement reads, and its three forms.
    sites = {
        "c1.xyz": {"count": 0, "comment": 1, "symbol": 3, "centre": 3, "atom": 4},
        "c2.xyz": {"count": 0, "comment": 1, "symbol": 3, "centre": 2, "atom": 3},
    }
    forms = {
        "count": (",", "1*", "/"),
        "comment": (",", "2*", "/"),
        "symbol": (", 4 5 6", "1* 4 5 6", "/ 4 5 6"),
        "centre": ("X,,.5,6.0-1", "X 2* 3.0", "X 7d0 /"),
        "atom": ("Si,,1.5,2", "Si 3*", "Si 1 /"),
    }
    for what, texts in forms.items():
        for form, text in zip(("null", "rstar", "slash"), texts):
            for where, target in (("first", "c1.xyz"), ("later", "c2.xyz")):
                files = {}
                for n, recs in blocks.items():
                    recs = list(recs)
                    if n == target:
                        recs[sites[n][what]] = text
                    files[n] = "\n".join(recs) + "\n"
                model_case("centres_null_%s_%s_%s" % (what, form, where), "centres",
                           ["c1.xyz", "c2.xyz"], files, OLD_XYZ)
    # Pass 1 writes the leading centres it can: all of c1, the first of
    # c2 (then a record with commas), none of c3 after the late centre
    # of c2; the first block's atoms are read again after blank records.
    model_case("centres_written_in_pass_1", "centres", ["c1.xyz", "c2.xyz", "c3.xyz"],
               {"c1.xyz": "4\nblock 1\nX 0.10000000 0.2 0.3\nX -1 -2.5 3e1\n\n  \n"
                          "Si 0 1.2 -3.456\nO 1.5 -0.25 10.125\n",
                "c2.xyz": "5\nblock 2\nX 1 2 3\nX,4,5,6\nSi 0 0 0\nX 7 8 9\nO 1 1 1\n",
                "c3.xyz": "4\nblock 3\nX 5.5 6.5 7.5\nX 8 8 8\nSi 0 0 0\nO 1 1 1\n"},
               OLD_XYZ)
    # The comment's first word stays in the token for a site without one.
    model_case("centres_null_after_comment", "centres", ["c.xyz"],
               {"c.xyz": "2\nX marks the spot\n, 1 2 3\nSi 0 0 0\n"}, OLD_XYZ)
    # An atom without a name keeps the blank name it starts with.
    model_case("centres_null_atom_name", "centres", ["c.xyz"],
               {"c.xyz": "2\nc\nX 1 2 3\n,0.5,0.5,0.5\n"}, OLD_XYZ)


def warning_cases():
    """One merge for each warning of the centres merge; the console and the
    merged file are what the same merge gives without it."""
    late = "4\nc\nX 1 2 3\nSi 0 0 0\nX 4 5 6\nO 1 1 1\n"
    model_case("warn_centres_centre_after_atom", "centres", ["l.xyz"], {"l.xyz": late}, OLD_XYZ)
    model_case("warn_centres_atom_counts", "centres", ["a.xyz", "b.xyz"],
               {"a.xyz": "3\nc\nX 1 2 3\nSi 0 0 0\nO 1 1 1\n", "b.xyz": "2\nc\nX 4 5 6\nSi 0 0 0\n"},
               OLD_XYZ)
    model_case("warn_centres_no_blocks", "centres", [], {}, OLD_XYZ)


records.register("centres", records.Mode("wann_centres.xyz", OLD_XYZ, result,
                                          lambda f, n: model.merge_centres(f, n)[-1]))


def cases(rng):
    """Every case of the merge (none is random)."""
    centres_cases()
