"""The shift merge (mode wsvec) in the program's statement order: console
lines and the merged entries, or a Failure. A block file states neither
its WF count nor its R vectors: the count is the square root of the
number of entries of the first R vector, the R vectors are its groups.
"""
import math
import re

from reading import *  # noqa: F401,F403 (the shared reading rules)


# An I5 field as the writer makes it: an integer right-aligned in 5 columns,
# without leading zeros or a "-0".
I5 = re.compile(r"^ *(-?[1-9][0-9]*|0)$")

def writer_columns(rec, count):
    """The values of a record of `count` I5 fields, exactly, or None."""
    if len(rec) != 5 * count:
        return None
    fields = [rec[5 * k:5 * k + 5] for k in range(count)]
    if not all(I5.match(f) for f in fields):
        return None
    return [int(f) for f in fields]

def fits(v):
    return -9999 <= v <= 99999

def read_ints(block, count, place):
    """One statement of `count` integers: a record in the writer's columns
    read by them, any other free-format; every value must be given; a
    short last record without a line feed is a file cut short."""
    first = block.pos
    if first < len(block.recs):
        columns = writer_columns(block.recs[first], count)
        if columns is not None:
            block.pos += 1
            return columns
        if first == len(block.recs) - 1 and block.unterminated and \
                len(block.recs[first]) < 5 * count:
            raise Failure(place)
    values = read_free(block, ["int"] * count, place)
    if any(v is None for v in values):
        raise Failure(place)
    return values

def blanks_to_end(block):
    """Whether only blank records are left (taken, where they are)."""
    while block.pos < len(block.recs) and block.recs[block.pos].strip(" \t") == "":
        block.pos += 1
    return block.pos == len(block.recs)

def distance(header):
    """use_ws_distance as the header gives it: True, False or None."""
    for m in re.finditer(r"use_ws_distance", header, re.I):
        rest = header[m.end():].lstrip(" \t")
        if not rest.startswith("="):
            continue
        token = re.match(r"[^ \t,]*", rest[1:].lstrip(" \t")).group(0)
        letter = token[1:2] if token.startswith(".") else token[:1]
        if letter.lower() in ("t", "f"):
            return letter.lower() == "t"
    return None

def merge_wsvec(files, names, output="wann_wsvec.dat"):
    """Mode wsvec: console lines, then block 1's header, the WF total, the
    R vectors and the merged entries {(g, M, N): [shifts]}; or a Failure
    carrying the console lines printed before it."""
    con = []

    def place(line, name):
        return 'wsvec:%d: file "%s"' % (line, name)

    try:
        warns = name_warnings(names, output)
        header, stated = "", None
        ref = None  # the R vectors of the first block with WFs
        blocks = []  # (name, nw, groups: [[shifts of each entry]])
        nw_tot = 0
        for b, name in enumerate(names, 1):
            if name not in files:
                raise Failure(place(310, name))
            block = Block(name, files[name])
            rec = block.take(place(311, name))
            if b == 1:
                header = rec[:256].rstrip(" ")
            d = distance(rec)
            if d is not None:
                if stated is None:
                    stated = d
                elif d != stated:
                    raise Failure(place(311, name))
            # The first R vector's entries, counted.
            nw = 0
            if not blanks_to_end(block):
                start, count, first = block.pos, 0, None
                while True:
                    index = read_ints(block, 5, place(313, name))
                    if count == 0:
                        first = index[:3]
                    elif index[:3] != first:
                        break
                    nd = read_ints(block, 1, place(314, name))[0]
                    if nd < 1 or nd > 99999:
                        raise Failure(place(314, name))
                    for _ in range(nd):
                        read_ints(block, 3, place(315, name))
                    count += 1
                    if blanks_to_end(block):
                        break
                nw = math.isqrt(count)
                if nw * nw != count:
                    raise Failure(place(316, name))
                block.pos = start
            groups, vectors = [], []
            if nw > 0:
                is_ref = ref is None
                while not blanks_to_end(block):
                    g = len(groups) + 1
                    shifts, r = [], None
                    for k in range(nw * nw):
                        if k > 0 and blanks_to_end(block):
                            raise Failure(place(313, name))
                        index = read_ints(block, 5, place(313, name))
                        if k == 0:
                            if not all(fits(c) for c in index[:3]):
                                raise Failure(place(313, name))
                            if not is_ref and (g > len(ref) or index[:3] != ref[g - 1]):
                                raise Failure(place(313, name))
                            r = index[:3]
                        elif index[:3] != r:
                            raise Failure(place(313, name))
                        if index[3] != k // nw + 1 or index[4] != k % nw + 1:
                            raise Failure(place(313, name))
                        nd = read_ints(block, 1, place(314, name))[0]
                        if nd < 1 or nd > 99999:
                            raise Failure(place(314, name))
                        ts = []
                        for _ in range(nd):
                            t = read_ints(block, 3, place(315, name))
                            if not all(fits(c) for c in t):
                                raise Failure(place(315, name))
                            ts.append(t)
                        shifts.append(ts)
                    groups.append(shifts)
                    vectors.append(r)
                if is_ref:
                    ref = vectors
                elif len(groups) < len(ref):
                    raise Failure(place(317, name))
            con.append(("block # ", b, "file = ", name, " num_wann = ", nw,
                        " nrpts = ", len(groups)))
            if nw_tot + nw >= 2**31:
                raise Failure(place(318, name))
            blocks.append((name, nw, groups))
            nw_tot += nw
        nrpts = len(ref) if ref else 0
        final = [("Final # of WFs     = ", nw_tot), ("Final # of rpoints = ", nrpts)]
        con += final
        if nw_tot > 99999:
            raise Failure('wsvec:320: output file "%s"' % output)
        merged, off = {}, 0
        for name, nw, groups in blocks:
            con.append(("Reading ", name))
            con.append(("istart = ", off + 1, " iend = ", off + nw))
            for g, shifts in enumerate(groups, 1):
                for k, ts in enumerate(shifts):
                    merged[(g, off + k // nw + 1, off + k % nw + 1)] = ts
            off += nw
        con += final + [("Writing ", output)]
    except Failure as f:
        f.console = con
        f.warnings = capped(locals().get("warns", []))
        raise
    return con, header, nw_tot, ref or [], merged, capped(warns)
