"""The Hamiltonian merge (mode hr) in the program's statement order: console
lines and the merged Hamiltonian, or a Failure.
"""
import re

from reading import *  # noqa: F401,F403 (the shared reading rules)


# The writer's columns of an element record, (5I5,2F12.6): integers and
# values as the writer makes them, so that a value that fills its columns
# runs into the field before it.
I5 = re.compile(r"^ *(-?[1-9][0-9]*|0)$")

F12_6 = re.compile(r"^ *-?([1-9][0-9]*|0)\.[0-9]{6}$")

def writer_columns(rec):
    """The seven values of a record that stands exactly in the writer's
    columns (49 characters once trailing blanks are removed), or None."""
    rec = rec.rstrip(" ")
    if len(rec) != 49:
        return None
    ints = [rec[5 * k:5 * k + 5] for k in range(5)]
    reals = [rec[25:37], rec[37:49]]
    if not all(I5.match(f) for f in ints) or not all(F12_6.match(f) for f in reals):
        return None
    return [int(f) for f in ints] + [float(f) for f in reals]

def hr_element(block, place):
    """The element statement of mode hr: free-format, but a record that it
    refuses and that stands in the writer's columns is read by them; a
    short last record without a line feed is a file cut short."""
    first = block.pos
    if first < len(block.recs) and first == len(block.recs) - 1 and block.unterminated and \
            len(block.recs[first]) < 49:
        raise Failure(place)
    try:
        return read_free(block, ["int"] * 5 + ["real"] * 2, place)
    except Failure:
        columns = writer_columns(block.recs[first]) if block.pos == first + 1 else None
        if columns is None:
            raise
        return columns

def merge_hr(files, names, output="wann_hr.dat"):
    """Mode hr: console lines, then block 1's header, the WF total, the
    R-vector count, the degeneracies, the R vectors and the merged
    Hamiltonian {(m, n, r): complex}; or a Failure carrying the console
    lines printed before it. Pass 2 reads each block on from its first
    element record, with its WF count read again (a null value keeps the
    count read before it) and the R-vector count and degeneracies pass 1
    read."""
    con = []
    state = {"nw": 0, "nrpts": 0, "r": [0, 0, 0], "m": 0, "n": 0, "re": 0.0, "im": 0.0}

    def place(line, name):
        return 'hamiltonian:%d: file "%s"' % (line, name)

    try:
        warns = name_warnings(names, output)
        header, nrpts, degen, work = "", 0, [], []
        blocks = []  # (name, nw, the block positioned at its first element record)
        nw_tot = 0
        for b, name in enumerate(names, 1):
            if name not in files:
                raise Failure(place(210, name))
            block = Block(name, files[name])
            rec = block.take(place(211, name))
            if b == 1:
                header = rec[:256].rstrip(" ")
            given_nw = read_free(block, ["int"], place(212, name))[0]
            state["nw"] = keep(state["nw"], given_nw)
            if state["nw"] < 0:
                raise Failure(place(212, name))
            state["nrpts"] = keep(state["nrpts"], read_free(block, ["int"], place(213, name))[0])
            if state["nrpts"] < 1 or (b > 1 and state["nrpts"] != nrpts):
                raise Failure(place(213, name))
            if b == 1:
                nrpts = state["nrpts"]
                work = [0] * nrpts
            work = [keep(o, v) for o, v in zip(work, read_free(block, ["int"] * nrpts,
                                                                  place(215, name)))]
            if any(d < 1 or d > 99999 for d in work) or (b > 1 and work != degen):
                raise Failure(place(215, name))
            if b == 1:
                degen = list(work)
            con.append(("block # ", b, "file = ", name, " num_wann = ", state["nw"],
                        " nrpts = ", state["nrpts"]))
            if nw_tot + state["nw"] >= 2**31:
                raise Failure(place(217, name))
            blocks.append((name, given_nw, block.pos))
            nw_tot += state["nw"]
        final = [("Final # of WFs     = ", nw_tot), ("Final # of rpoints = ", nrpts)]
        con += final
        if nw_tot > 99999:
            raise Failure('hamiltonian:220: output file "%s"' % output)
        ham, rvecs = {}, None
        off = 0
        for name, given_nw, pos in blocks:
            con.append(("Reading ", name))
            block = Block(name, files[name])
            block.pos = pos
            # Pass 2 reads each block's WF count again, from the variables
            # as pass 1 left them.
            state["nw"] = nw = keep(state["nw"], given_nw)
            con.append(("istart = ", off + 1, " iend = ", off + nw))
            if nw >= 1:
                mine = []
                for r in range(1, nrpts + 1):
                    group = None
                    for n in range(1, nw + 1):
                        for m in range(1, nw + 1):
                            v = hr_element(block, place(236, name))
                            for k in range(3):
                                state["r"][k] = keep(state["r"][k], v[k])
                            for k, key in enumerate(["m", "n", "re", "im"], 3):
                                state[key] = keep(state[key], v[k])
                            rv = tuple(state["r"])
                            if group is None:
                                if any(c < -9999 or c > 99999 for c in rv):
                                    raise Failure(place(236, name))
                                if rvecs is not None and rv != rvecs[r - 1]:
                                    raise Failure(place(236, name))
                                group = rv
                                mine.append(rv)
                            elif rv != group:
                                raise Failure(place(236, name))
                            if state["n"] != n or state["m"] != m:
                                raise Failure(place(236, name))
                            for x in (state["re"], state["im"]):
                                # F12.6 holds it (infinities and NaN have words of their own).
                                if abs(x) != float("inf") and (x >= 99999.9999995 or
                                                               x <= -9999.9999995):
                                    raise Failure(place(236, name))
                            if off + m > nw_tot or off + n > nw_tot:
                                raise Failure(place(236, name))  # outside the merged matrices
                            ham[(off + m, off + n, r)] = complex(state["re"], state["im"])
                if rvecs is None:
                    rvecs = mine
            off += nw
        con += final + [("Writing ", output)]
    except Failure as f:
        f.console = con
        f.warnings = capped(locals().get("warns", []))
        raise
    return con, header, nw_tot, nrpts, degen, rvecs or [], ham, capped(warns)
