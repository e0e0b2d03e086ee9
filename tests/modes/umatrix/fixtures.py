"""The cases of the unitary-matrix merge, modes U and U_dis: their block
files, and the console lines, files and reports expected of them, computed
with Python's own exactly rounded formatting or from the model.
"""
import cmath
import math
import os

import records
from records import *  # noqa: F401,F403 (the formats and the case layout)

model = records.load("umatrix", "model")
records.register_cases("umatrix", "u_", "warn_u_")


def kpoint_record(k):
    return fixed(k[0], 15, 10) + fixed(k[1], 15, 10, True) + fixed(k[2], 15, 10, True)


def element_records(matrix):
    """Column-major complex elements (rows by columns, square or not); "+"
    on the real part after the first."""
    rows = len(matrix)
    cols = len(matrix[0]) if matrix else 0
    recs = []
    for c in range(cols):
        for r in range(rows):
            z = matrix[r][c]
            recs.append(fixed(z.real, 15, 10, bool(recs)) + fixed(z.imag, 15, 10, True))
    return recs or [""]


def u_file(header, kpts, mats, counts=None):
    nb = len(mats[0]) if mats else 0
    nk = len(kpts)
    lines = [header, counts if counts is not None else integer(nk, 12) + integer(nb, 12) + integer(nb, 12)]
    for k, m in zip(kpts, mats):
        lines.append("")
        lines.append(kpoint_record(k))
        lines.extend(element_records(m))
    return "\n".join(lines) + "\n"


def random_unitary(n, rng):
    cols = []
    for _ in range(n):
        v = [complex(rng.uniform(-1, 1), rng.uniform(-1, 1)) for _ in range(n)]
        for u in cols:
            p = sum(a.conjugate() * b for a, b in zip(u, v))
            v = [b - p * a for a, b in zip(u, v)]
        norm = math.sqrt(sum(abs(b) ** 2 for b in v))
        cols.append([b / norm for b in v])
    # Round to the 10 decimals a file holds, so reading back is exact in text.
    return [[complex(round(cols[c][r].real, 10), round(cols[c][r].imag, 10)) for c in range(n)]
            for r in range(n)]


def block_diag(blocks, nk):
    """blocks: list of (kpts, mats); the merged matrices at k = 1..nk."""
    n = sum(len(m[0]) if m else 0 for _, m in blocks)
    out = []
    for k in range(nk):
        big = [[0j] * n for _ in range(n)]
        off = 0
        for kp, mats in blocks:
            nb = len(mats[0]) if mats else 0
            if k < len(mats):
                for r in range(nb):
                    for c in range(nb):
                        big[off + r][off + c] = mats[k][r][c]
            off += nb
        out.append(big)
    return out


def u_console(names, counts, nkpt_last):
    """counts: (nkpt, nbnd) per block."""
    lines = []
    tot = 0
    for b, (name, (nk, nb)) in enumerate(zip(names, counts), 1):
        lines.append(free("block # ", b, "file = ", name, " nbnd = ", nb))
        tot += nb
    lines += [free("Final # of bands   = ", tot), free("Final # of kpoints = ", nkpt_last)]
    off = 0
    for name, (nk, nb) in zip(names, counts):
        lines.append(free("Reading ", name))
        lines.append(free("istart = ", off + 1, " iend = ", off + nb))
        off += nb
    lines += [free("Final # of bands   = ", tot), free("Final # of kpoints = ", nkpt_last)]
    lines.append(free("Writing ", "wann_u.mat"))
    return lines


def u_cases(rng):
    kp = [(rng.uniform(-0.5, 0.5), rng.uniform(-0.5, 0.5), rng.uniform(-0.5, 0.5)) for _ in range(4)]
    kp = [tuple(round(c, 10) for c in k) for k in kp]
    kp[0] = (0.0, 0.0, -0.0)
    m2 = [random_unitary(2, rng) for _ in range(4)]
    m3 = [random_unitary(3, rng) for _ in range(4)]
    b1 = u_file(" block one of two", kp, m2)
    b2 = u_file("Written by a test", kp, m3)
    merged = block_diag([(kp, m2), (kp, m3)], 4)
    out = u_file(" Written by tolvik", kp, merged)
    names = ["b1.mat", "b2.mat"]
    console = driver_head(2, "U") + u_console(names, [(4, 2), (4, 3)], 4) + BANNER
    write_case("u_two_blocks", ["U"] + names, {"b1.mat": b1, "b2.mat": b2}, console,
               outputs={"wann_u.mat": out})
    # The example blocks that `make demo` merges.
    ex = os.path.join(ROOT, "examples")
    os.makedirs(ex, exist_ok=True)
    with open(os.path.join(ex, "block1.mat"), "w") as f:
        f.write(b1)
    with open(os.path.join(ex, "block2.mat"), "w") as f:
        f.write(b2)

    # One block: re-edited under the new header.
    one = u_file(" Written by tolvik", kp, m3)
    write_case("u_one_block", ["U", "b2.mat"], {"b2.mat": b2},
               driver_head(1, "U") + u_console(["b2.mat"], [(4, 3)], 4) + BANNER,
               outputs={"wann_u.mat": one})

    # Counts split over records, with commas, second and third values differing.
    odd = u_file("head", kp[:1], [m2[0]], counts="1,\n 7 , 2")
    merged = block_diag([(kp[:1], [m2[0]])], 1)
    write_case("u_counts_free_format", ["U", "a.mat"], {"a.mat": odd},
               driver_head(1, "U") + u_console(["a.mat"], [(1, 2)], 1) + BANNER,
               outputs={"wann_u.mat": u_file(" Written by tolvik", kp[:1], merged)})

    # A zero-band block between two others, and all-zero-band blocks.
    z = "zero\n" + integer(2, 12) + integer(0, 12) + integer(0, 12) + "\n"
    for k in kp[:2]:
        z += "\n" + kpoint_record(k) + "\nignored record\n"
    m1 = [[[complex(0.6, -0.8)]] for _ in range(2)]
    one_a = u_file("a", kp[:2], m1)
    merged = block_diag([(kp[:2], m1), (kp[:2], []), (kp[:2], m1)], 2)
    write_case("u_zero_band_block", ["U", "a.mat", "z.mat", "a.mat"],
               {"a.mat": one_a, "z.mat": z},
               driver_head(3, "U") + u_console(["a.mat", "z.mat", "a.mat"], [(2, 1), (2, 0), (2, 1)], 2)
               + BANNER, outputs={"wann_u.mat": u_file(" Written by tolvik", kp[:2], merged)})
    allzero = " Written by tolvik\n" + integer(2, 12) + integer(0, 12) + integer(0, 12) + "\n"
    for k in kp[:2]:
        allzero += "\n" + kpoint_record(k) + "\n\n"
    write_case("u_all_zero_bands", ["U", "z.mat", "z.mat"], {"z.mat": z},
               driver_head(2, "U") + u_console(["z.mat", "z.mat"], [(2, 0), (2, 0)], 2) + BANNER,
               outputs={"wann_u.mat": allzero})

    # No k-points anywhere.
    nk0 = "h\n" + integer(0, 12) + integer(3, 12) + integer(3, 12) + "\n"
    write_case("u_no_kpoints", ["U", "n.mat", "n.mat"], {"n.mat": nk0},
               driver_head(2, "U") + u_console(["n.mat", "n.mat"], [(0, 3), (0, 3)], 0) + BANNER,
               outputs={"wann_u.mat": " Written by tolvik\n" + integer(0, 12) + integer(6, 12)
                        + integer(6, 12) + "\n"})

    # Mode word alone.
    write_case("u_no_blocks", ["U"], {}, driver_head(0, "U") + u_console([], [], 0) + BANNER,
               outputs={"wann_u.mat": " Written by tolvik\n" + integer(0, 12) * 3 + "\n"})

    # A block with fewer k-points than the last.
    short = u_file("s", kp[:2], m2[:2])
    merged = block_diag([(kp[:2], m2[:2]), (kp, m3)], 4)
    write_case("u_fewer_kpoints", ["U", "s.mat", "b2.mat"], {"s.mat": short, "b2.mat": b2},
               driver_head(2, "U") + u_console(["s.mat", "b2.mat"], [(2, 2), (4, 3)], 4) + BANNER,
               outputs={"wann_u.mat": u_file(" Written by tolvik", kp, merged)})

    # The same file twice.
    merged = block_diag([(kp, m2), (kp, m2)], 4)
    write_case("u_same_file_twice", ["U", "b1.mat", "b1.mat"], {"b1.mat": b1},
               driver_head(2, "U") + u_console(["b1.mat", "b1.mat"], [(4, 2), (4, 2)], 4) + BANNER,
               outputs={"wann_u.mat": u_file(" Written by tolvik", kp, merged)})

    # A merged result read back as the only block reproduces itself.
    write_case("u_round_trip", ["U", "wann_u.mat"], {"wann_u.mat": out},
               driver_head(1, "U") + u_console(["wann_u.mat"], [(4, 5)], 4) + BANNER,
               outputs={"wann_u.mat": out})

    # Values exactly halfway between two ten-decimal neighbours (the block
    # field holds more decimals than the merged one) go to the even neighbour.
    half = [[complex(0.00048828125, -0.00146484375), complex(1.00048828125, 0.0)],
            [complex(-0.00048828125, 0.5), complex(0.25, -0.00048828125)]]
    hb = "h\n" + integer(1, 12) + integer(2, 12) + integer(2, 12) + "\n\n" + kpoint_record(kp[1]) + "\n"
    for c in range(2):
        for r in range(2):
            z = half[r][c]
            hb += "%15.11f%15.11f\n" % (z.real, z.imag)
    write_case("u_halfway_values", ["U", "h.mat"], {"h.mat": hb},
               driver_head(1, "U") + u_console(["h.mat"], [(1, 2)], 1) + BANNER,
               outputs={"wann_u.mat": u_file(" Written by tolvik", [kp[1]], [half])})

    # Windows line ends, with a carriage return but no line feed at the very end.
    crlf = b1.replace("\n", "\r\n")[:-1]
    write_case("u_carriage_return_at_end", ["U", "b1.mat", "c.mat"], {"b1.mat": b1, "c.mat": crlf},
               driver_head(2, "U") + u_console(["b1.mat", "c.mat"], [(4, 2), (4, 2)], 4) + BANNER,
               outputs={"wann_u.mat": u_file(" Written by tolvik", kp, block_diag([(kp, m2), (kp, m2)], 4))})

    # Counts below 0 mean no k-point in every block: header and counts only.
    neg = {"n1.mat": "h\n -1 1 1\n", "n2.mat": "h\n -2 1 1\n", "n5.mat": "h\n -5 1 1\n"}
    write_case("u_negative_kpoints", ["U", "n1.mat", "n2.mat", "n5.mat"], neg,
               driver_head(3, "U") + u_console(["n1.mat", "n2.mat", "n5.mat"], [(-1, 1), (-2, 1), (-5, 1)], -5)
               + BANNER,
               outputs={"wann_u.mat": " Written by tolvik\n" + integer(-5, 12) + integer(3, 12) + integer(3, 12) + "\n"})

    # Failures: an earlier wann_u.mat must stay as it was.
    fails = [
        ("u_missing_file", ["U", "b1.mat", "nope.mat"], {"b1.mat": b1},
         ["umatrix:142: file \"nope.mat\": cannot open for reading: No such file or directory"]),
        ("u_bad_count", ["U", "bad.mat"], {"bad.mat": "h\n 4 2.5 2\n"},
         ["umatrix:144: file \"bad.mat\", record 2: bad value \"2.5\" where an integer was expected"]),
        ("u_bad_element", ["U", "bad.mat"],
         {"bad.mat": "h\n 1 1 1\n\n" + kpoint_record(kp[0]) + "\n0.6 -0.8\n"},
         ["umatrix:172: file \"bad.mat\", record 5: bad value \"0.6 -0.8\" in columns 1-15"]),
        ("u_early_end", ["U", "b1.mat", "cut.mat"], {"b1.mat": b1, "cut.mat": "\n".join(b2.split("\n")[:20]) + "\n"},
         ["umatrix:172: file \"cut.mat\": end of file after record 20, before all values were read"]),
        ("u_negative_bands", ["U", "b1.mat", "neg.mat"], {"b1.mat": b1, "neg.mat": "h\n 4 -3 -3\n"},
         ["umatrix:144: file \"neg.mat\": the band count (third value of the counts record) is -3"]),
        ("u_band_sum_overflow", ["U", "big.mat", "big.mat"], {"big.mat": "h\n 0 2000000000 2000000000\n"},
         ["umatrix:146: file \"big.mat\": the band counts of blocks 1 to 2 add up to 4000000000"]),
        ("u_more_kpoints_than_last", ["U", "b1.mat", "s.mat"], {"b1.mat": b1, "s.mat": short},
         ["umatrix:144: file \"b1.mat\": block 1 has 4 k-points, more than the 2 of the last block"]),
        ("u_overflow_test_fails", ["U", "huge.mat"], {"huge.mat": "h\n 1 1073741824 1073741824\n"},
         ["wfmerge: runtime error: Integer overflow when calculating the amount of memory to allocate"]),
        ("u_overflow_test_fails_kpoints", ["U", "huge.mat"], {"huge.mat": "h\n 1048576 1048576 1048576\n"},
         ["Integer overflow when calculating the amount of memory to allocate"]),
    ]
    def overflow_stdout(name, files):
        # The overflow test comes after the first pair of size lines.
        if not name.startswith("u_overflow"):
            return None
        nb = int(files["huge.mat"].split()[3])
        nk = int(files["huge.mat"].split()[1])
        return driver_head(1, "U") + [free("block # ", 1, "file = ", "huge.mat", " nbnd = ", nb),
                                      free("Final # of bands   = ", nb), free("Final # of kpoints = ", nk)]
    write_failures(fails, "wann_u.mat", OLD_U, overflow_stdout)
    # At the edge the overflow test passes. The sequential pass asks for the
    # merged matrices, which no machine holds; the default path finds the
    # block's fault without them.
    huge = {"huge.mat": "h\n 1 1073741823 1073741823\n", "wann_u.mat": OLD_U}
    head = overflow_stdout("u_overflow", huge)
    write_case("u_overflow_test_passes", ["U", "huge.mat"], huge,
               head + [free("Reading ", "huge.mat"), free("istart = ", 1, " iend = ", 1073741823)],
               2, {"wann_u.mat": OLD_U},
               ['umatrix:167: file "huge.mat": end of file after record 2, before all values were '
                'read'],
               sequential={"stdout": head, "stderr": [
                   "umatrix:153: Error allocating 18446744039349813264 bytes: Cannot allocate "
                   "memory"]})


def dis_file(header, kpts, mats, nwann, nbnd, counts=None):
    """A U_dis block: per k-point a matrix of nbnd rows by nwann columns."""
    nk = len(kpts)
    lines = [header, counts if counts is not None else integer(nk, 12) + integer(nwann, 12) + integer(nbnd, 12)]
    for k, m in zip(kpts, mats):
        lines.append("")
        lines.append(kpoint_record(k))
        lines.extend(element_records(m))
    return "\n".join(lines) + "\n"


def random_matrix(rows, cols, rng):
    return [[complex(round(rng.uniform(-1, 1), 10), round(rng.uniform(-1, 1), 10))
             for _ in range(cols)] for _ in range(rows)]


def u_dis_cases(rng):
    kp = [tuple(round(rng.uniform(-0.5, 0.5), 10) for _ in range(3)) for _ in range(4)]
    a = [random_matrix(3, 2, rng) for _ in range(4)]
    b = [random_matrix(4, 3, rng) for _ in range(4)]
    b1 = dis_file(" disentanglement of block one", kp, a, 2, 3)
    b2 = dis_file(" disentanglement of block two", kp, b, 3, 4)
    # The example blocks that `make demo` merges.
    ex = os.path.join(ROOT, "examples")
    with open(os.path.join(ex, "block1_dis.mat"), "w") as f:
        f.write(b1)
    with open(os.path.join(ex, "block2_dis.mat"), "w") as f:
        f.write(b2)
    model_case("u_dis_two_blocks", "U_dis", ["b1.mat", "b2.mat"], {"b1.mat": b1, "b2.mat": b2}, OLD_U)
    model_case("u_dis_one_block", "U_dis", ["b2.mat"], {"b2.mat": b2}, OLD_U)
    # Square blocks: the same matrices as mode U would join, under U_dis's counts.
    model_case("u_dis_square", "U_dis", ["s.mat", "b1.mat"],
               {"s.mat": dis_file("sq", kp, [random_matrix(2, 2, rng) for _ in kp], 2, 2), "b1.mat": b1},
               OLD_U)
    # Blocks without rows (their columns are zero) or without columns (their
    # rows are zero), each taking one empty record per k-point.
    no_rows = dis_file("no bands", kp, [[] for _ in kp], 2, 0)
    no_cols = dis_file("no WFs", kp, [[[], [], []] for _ in kp], 0, 3)
    model_case("u_dis_empty_blocks", "U_dis", ["b1.mat", "r.mat", "c.mat", "b2.mat"],
               {"b1.mat": b1, "r.mat": no_rows, "c.mat": no_cols, "b2.mat": b2}, OLD_U)
    model_case("u_dis_all_empty", "U_dis", ["r.mat", "c.mat"], {"r.mat": no_rows, "c.mat": no_cols},
               OLD_U)
    model_case("u_dis_no_blocks", "U_dis", [], {}, OLD_U)
    # Counts across records and with a null WF count, which keeps the
    # count read before it.
    nulls = dis_file("nulls", kp, a, 2, 3, counts="4,\n , 3")
    model_case("u_dis_null_wf_count", "U_dis", ["b1.mat", "n.mat"], {"b1.mat": b1, "n.mat": nulls},
               OLD_U)
    # A block with fewer k-points than the last: a warning.
    model_case("u_dis_fewer_kpoints", "U_dis", ["s.mat", "b2.mat"],
               {"s.mat": dis_file("short", kp[:2], a[:2], 2, 3), "b2.mat": b2}, OLD_U)
    # A cut element record is reported where the statement meets it.
    model_case("u_dis_cut", "U_dis", ["b1.mat", "cut.mat"],
               {"b1.mat": b1, "cut.mat": "\n".join(b2.split("\n")[:9]) + "\n"}, OLD_U)

    fails = [
        ("u_dis_negative_wfs", ["U_dis", "b1.mat", "neg.mat"], {"b1.mat": b1, "neg.mat": "h\n 4 -2 3\n"},
         ["umatrix:144: file \"neg.mat\": the WF count (second value of the counts record) is -2"]),
        ("u_dis_negative_bands", ["U_dis", "b1.mat", "neg.mat"], {"b1.mat": b1, "neg.mat": "h\n 4 2 -3\n"},
         ["umatrix:144: file \"neg.mat\": the band count (third value of the counts record) is -3"]),
        ("u_dis_wf_sum_overflow", ["U_dis", "big.mat", "big.mat"], {"big.mat": "h\n 0 2000000000 1\n"},
         ["umatrix:146: file \"big.mat\": the WF counts of blocks 1 to 2 add up to 4000000000"]),
        ("u_dis_band_sum_overflow", ["U_dis", "big.mat", "big.mat"], {"big.mat": "h\n 0 1 2000000000\n"},
         ["umatrix:146: file \"big.mat\": the band counts of blocks 1 to 2 add up to 4000000000"]),
        ("u_dis_more_kpoints_than_last", ["U_dis", "b1.mat", "s.mat"],
         {"b1.mat": b1, "s.mat": dis_file("short", kp[:2], a[:2], 2, 3)},
         ["umatrix:144: file \"b1.mat\": block 1 has 4 k-points, more than the 2 of the last block"]),
        ("u_dis_overflow_test_fails", ["U_dis", "huge.mat"], {"huge.mat": "h\n 1048576 1048576 1048576\n"},
         ["Integer overflow when calculating the amount of memory to allocate"]),
        # A U_dis block given to mode U: its fault names the mode it is for.
        ("u_given_a_dis_block", ["U", "d.mat"], {"d.mat": b1},
         ["umatrix:172: file \"d.mat\": end of file after record 34, before all values were read; "
          "its counts record holds two band counts that differ (2 and 3), as a U_dis block's does "
          "(k-points, WFs, bands): for disentanglement matrices, use wfmerge U_dis"]),
    ]
    def overflow_stdout(name, files):
        # The overflow test comes after the first size lines.
        if not name.startswith("u_dis_overflow"):
            return None
        nk, nw, nb = (int(v) for v in files["huge.mat"].split()[1:4])
        return driver_head(1, "U_dis") + [
            free("block # ", 1, "file = ", "huge.mat", " nbnd = ", nb, " nwann = ", nw),
            free("Final # of bands   = ", nb), free("Final # of WFs     = ", nw),
            free("Final # of kpoints = ", nk)]
    write_failures(fails, DIS_OUTPUT, OLD_U, overflow_stdout)


def result(mode, files, names, output):
    """The console lines (after the driver's), the merged file's text and the
    warnings that the model gives, for mode U or U_dis."""
    if mode == "U":
        con, nbnd_tot, nkpt, kpt, umat, warns = model.merge_u(files, names, output)
        text = " Written by tolvik\n" + integer(nkpt, 12) + integer(nbnd_tot, 12) * 2 + "\n"
        n = max(nbnd_tot, 0)
        for k in range(1, nkpt + 1):
            text += "\n" + kpoint_record(kpt[k]) + "\n"
            mat = [[umat.get((r, c, k), 0j) for c in range(1, n + 1)] for r in range(1, n + 1)]
            text += "\n".join(element_records(mat)) + "\n"
    elif mode == "U_dis":
        con, (rows, cols), nkpt, kpt, umat, warns = model.merge_u(files, names, output,
                                                                        rect=True)
        text = " Written by tolvik\n" + integer(nkpt, 12) + integer(cols, 12) + integer(rows, 12) + "\n"
        for k in range(1, nkpt + 1):
            text += "\n" + kpoint_record(kpt[k]) + "\n"
            mat = [[umat.get((r, c, k), 0j) for c in range(1, max(cols, 0) + 1)]
                   for r in range(1, max(rows, 0) + 1)]
            text += "\n".join(element_records(mat)) + "\n"
    return [free(*line) for line in con], text, warns


def null_cases():
    """Every free-format statement of mode U meets a null value, a repeat
    count of nulls and a slash, in the first block and in a later one."""
    kp = [(0.125, -0.25, 0.5), (0.375, 0.0, -0.125)]
    mats = {"a.mat": [[[0.6 + 0.8j, 0.1j], [-0.25, 0.5 - 0.5j]], [[1, 0], [0, -1j]]],
            "b.mat": [[[0.5j, 0.25], [-1, 0.75 + 0.125j]], [[0, 1], [1j, 0]]]}

    def u_block(name, header="h", counts="2 2 2"):
        lines = [header, counts]
        for k in range(2):
            lines += ["", kpoint_record(kp[k])] + element_records(mats[name][k])
        return "\n".join(lines) + "\n"

    forms = {
        143: {"null": ("header", ","), "rstar": ("header", "1*"), "slash": ("header", "/")},
        144: {"null": ("counts", " ,2,2"), "rstar": ("counts", "2 2*"), "slash": ("counts", "2 /")},
    }
    for line, variants in forms.items():
        for form, (field, text) in variants.items():
            for where, target in (("first", "a.mat"), ("later", "b.mat")):
                files = {n: u_block(n, **({field: text} if n == target else {}))
                         for n in ("a.mat", "b.mat")}
                model_case("u_null_%d_%s_%s" % (line, form, where), "U", ["a.mat", "b.mat"],
                           files, OLD_U)
    # Headers that pass 2 reads on from: one after blank records, delimited
    # and over two records; one a word longer than any read block.
    model_case("u_headers_split_and_long", "U", ["a.mat", "b.mat"],
               {"a.mat": u_block("a.mat", header="\n  \n'split ''over\nrecords' 7"),
                "b.mat": u_block("b.mat", header="h" * 140000)}, OLD_U)
    # A counts record that gives only the k-point count, in the last block.
    model_case("u_null_slash_counts_last", "U", ["a.mat", "b.mat"],
               {"a.mat": u_block("a.mat"), "b.mat": u_block("b.mat", counts="2 /")}, OLD_U)


def warning_cases():
    """One merge for each warning; the console and the merged file are what
    the same merge gives without it (the model knows nothing of warnings
    when it computes them)."""
    kp = [(0.0, 0.0, 0.0), (0.5, 0.0, 0.0), (0.0, 0.5, 0.0)]
    other = [(0.0, 0.0, 0.0), (0.25, 0.0, 0.0), (0.0, 0.25, 0.0)]
    m = [[[1]], [[1j]], [[-1]]]
    mesh = {"a.mat": u_file("a", kp, m), "b.mat": u_file("b", other, m)}
    model_case("warn_u_kpoint_mesh", "U", ["a.mat", "b.mat"], mesh, OLD_U)
    model_case("warn_u_fewer_kpoints", "U", ["a.mat", "b.mat"],
               {"a.mat": u_file("a", kp[:1], m[:1]), "b.mat": u_file("b", kp, m)}, OLD_U)
    numbered = {"blk%d.mat" % i: u_file("blk", kp, m) for i in (1, 2, 10)}
    model_case("warn_u_name_order", "U", ["blk1.mat", "blk10.mat", "blk2.mat"], numbered, OLD_U)
    model_case("warn_u_no_blocks", "U", [], {}, OLD_U)
    # Eleven blocks of another mesh than the last: five named, the rest counted.
    many = {"m%02d.mat" % i: u_file("m", other if i < 12 else kp, m) for i in range(1, 13)}
    model_case("warn_u_kpoint_mesh_capped", "U", sorted(many), many, OLD_U)
    # Names whose numbers can be read another way: no warning.
    model_case("warn_u_names_decimal", "U", ["w1.25.mat", "w1.5.mat"],
               {n: u_file("w", kp, m) for n in ("w1.25.mat", "w1.5.mat")}, OLD_U)
    model_case("warn_u_names_minus", "U", ["win-10.mat", "win-5.mat"],
               {n: u_file("w", kp, m) for n in ("win-10.mat", "win-5.mat")}, OLD_U)
    # The tolerance, on the printed decimals: 1e-6 exactly is the same
    # k-point, 1e-6 and one more unit of the last decimal another, at two
    # magnitudes.
    for base in (0.25, 0.5):
        for name, step in (("same", 10000), ("over", 10001)):
            moved = [(base + step * 1e-10, 0.0, 0.0)] + kp[1:]
            here = [(base, 0.0, 0.0)] + kp[1:]
            model_case("warn_u_tolerance_%s_%s" % (str(base)[2:], name), "U", ["a.mat", "b.mat"],
                       {"a.mat": u_file("a", moved, m), "b.mat": u_file("b", here, m)}, OLD_U)
    # Consistent blocks, numbered names in order: no warning at all.
    model_case("warn_u_none", "U", ["blk1.mat", "blk2.mat", "blk10.mat"], numbered, OLD_U)


records.register("U", records.Mode("wann_u.mat", OLD_U, result,
                                    lambda f, n: model.merge_u(f, n)[-1]))
records.register("U_dis", records.Mode(DIS_OUTPUT, OLD_U, result,
                                        lambda f, n: model.merge_u(f, n, DIS_OUTPUT, rect=True)[-1]))


def cases(rng):
    """Every case of the merge; `rng` gives the random blocks."""
    u_cases(rng)
    u_dis_cases(rng)
