"""The unitary-matrix merge (modes U and U_dis) in the program's statement
order, for the cases whose blocks hold null values, repeat counts and
slashes: console lines, merged matrices and k-points, or a Failure.
"""
import re

from reading import *  # noqa: F401,F403 (the shared reading rules)


def units(x):
    """A ten-decimal coordinate in units of 1e-10, or None beyond them."""
    return round(x * 1e10) if abs(x) < 1e5 else None

def same_coordinate(p, q):
    a, b = units(p), units(q)
    return a is not None and b is not None and abs(a - b) <= 10000

def merge_u(files, names, output="wann_u.mat", rect=False):
    """Console lines (after the driver's), the merged matrices and the
    k-points, or a Failure carrying the console lines printed before it.
    With `rect`, mode U_dis: the counts record's second value is the WF
    count (the columns), and the matrices are bands by WFs."""
    con = []
    state = {"header": " " * 256, "nkpt": 0, "nbnd": 0, "nwann": 0}

    def place(line, name):
        return 'umatrix:%d: file "%s"' % (line, name)

    def counts(block, hline, cline):
        state["header"] = keep(state["header"], read_free(block, [256], place(hline, block.name))[0])
        nk, b1, b2 = read_free(block, ["int", "int", "int"], place(cline, block.name))
        state["nkpt"] = keep(state["nkpt"], nk)
        if rect:
            state["nwann"] = keep(state["nwann"], b1)
            state["nbnd"] = keep(state["nbnd"], b2)
        else:
            state["nbnd"] = keep(keep(state["nbnd"], b1), b2)
            state["nwann"] = state["nbnd"]

    try:
        nbnd_tot = nwann_tot = 0
        for b, name in enumerate(names, 1):
            counts(Block(name, files[name]), 143, 144)
            if rect:
                con.append(("block # ", b, "file = ", name, " nbnd = ", state["nbnd"],
                            " nwann = ", state["nwann"]))
            else:
                con.append(("block # ", b, "file = ", name, " nbnd = ", state["nbnd"]))
            nbnd_tot += state["nbnd"]
            nwann_tot += state["nwann"]
        nkpt = state["nkpt"]
        final = [("Final # of bands   = ", nbnd_tot)]
        if rect:
            final.append(("Final # of WFs     = ", nwann_tot))
        # The counts that drive pass 2, read ahead from a copy of the variables.
        saved = dict(state)
        pass2 = []
        for name in names:
            counts(Block(name, files[name]), 160, 161)
            pass2.append((state["nkpt"], state["nbnd"]))
        state.update(saved)
        warns = name_warnings(names, output)
        for b, (nk, nb) in enumerate(pass2[:-1]):
            last = pass2[-1][0]
            if nb > 0 and max(nk, 0) < max(last, 0):
                first = max(nk, 0) + 1
                at = ("k-point %d" % last if first == last else "k-points %d to %d" % (first, last))
                warns.append(("with fewer k-points than the last block",
                              'block %d ("%s") has %s, fewer than the %d of the '
                              'last block ("%s"): its bands are zero in the merged '
                              "matrices at %s"
                              % (b + 1, names[b], counted(nk, "k-point"), last, names[-1], at)))
        con += final + [("Final # of kpoints = ", nkpt)]
        umat, kpt = {}, {}
        seen = []  # each block's k-points, to compare with the last block's
        off = col = 0
        for name in names:
            seen.append([])
            block = Block(name, files[name])
            con.append(("Reading ", name))
            counts(block, 160, 161)
            nb, istart = state["nbnd"], off + 1
            iend = off + nb
            nw, jstart = state["nwann"], col + 1
            jend = col + nw
            if rect:
                con.append(("istart = ", istart, " iend = ", iend, " jstart = ", jstart,
                            " jend = ", jend))
            else:
                con.append(("istart = ", istart, " iend = ", iend))
            for k in range(1, state["nkpt"] + 1):
                block.take(place(167, name))
                if k > nkpt:
                    raise Failure(place(169, name))
                kpt[k] = edited_reals(block, 3, 15, place(169, name))
                seen[-1].append(kpt[k])
                if nb > 0 and nw > 0 and (iend > nbnd_tot or jend > nwann_tot):
                    raise Failure(place(172, name))
                for c in range(jstart, jend + 1):
                    for r in range(istart, iend + 1):
                        re_, im = edited_reals(block, 2, 15, place(172, name))
                        umat[(r, c, k)] = complex(re_, im)
                if nb == 0 or nw == 0:
                    block.take(place(172, name))
            off, col = iend, jend
        con += final + [("Final # of kpoints = ", state["nkpt"]), ("Writing ", output)]
        for b, mine in enumerate(seen[:-1]):
            differ = [k for k, c in enumerate(mine, 1)
                      if any(not same_coordinate(p, q) for p, q in zip(c, kpt[k]))]
            if differ:
                k = differ[0]
                warns.append(("whose k-points differ from the last block's",
                    'block %d ("%s") differs from the last block ("%s") at %d of its %s, '
                    "first at k-point %d: (%.10f, %.10f, %.10f) against (%.10f, %.10f, %.10f); the "
                    "merged file takes the last block's k-points, so the blocks may come from "
                    "different k-point meshes" % ((b + 1, names[b], names[-1], len(differ),
                                                   counted(len(mine), "k-point"), k)
                                                  + tuple(mine[k - 1]) + tuple(kpt[k]))))
    except Failure as f:
        f.console = con
        f.warnings = capped(locals().get("warns", []))
        raise
    if rect:
        return con, (nbnd_tot, nwann_tot), state["nkpt"], kpt, umat, capped(warns)
    return con, nbnd_tot, state["nkpt"], kpt, umat, capped(warns)
