"""The cases of the shift merge, mode wsvec: its block files, and the
console lines, files and reports expected of them.
"""
import os

import records
from records import *  # noqa: F401,F403 (the formats and the case layout)

model = records.load("wsvec", "model")
records.register_cases("wsvec", "wsvec_", "warn_wsvec_")

OUTPUT = "wann_wsvec.dat"
OLD = "an earlier shift file\n"

RVECS7 = [(-1, 0, 0), (0, -1, 0), (0, 0, -1), (0, 0, 0), (0, 0, 1), (0, 1, 0), (1, 0, 0)]

TRUE = "## written on  4Jan2027 at 10:00:00 with use_ws_distance=.true."
FALSE = "## written on  4Jan2027 at 10:00:00 with use_ws_distance=.false."


def i5(*values):
    return "".join(integer(v, 5) for v in values)


def wsvec_file(header, rvecs, shifts):
    """A shift block as its producer writes it: shifts[g][k] holds the
    shifts of entry k (m = k // nw + 1, n = k % nw + 1) of R vector g."""
    lines = [header]
    for r, entries in zip(rvecs, shifts):
        nw = round(len(entries) ** 0.5)
        for k, ts in enumerate(entries):
            lines.append(i5(r[0], r[1], r[2], k // nw + 1, k % nw + 1))
            lines.append(i5(len(ts)))
            lines += [i5(*t) for t in ts]
    return "\n".join(lines) + "\n"


def random_shifts(nw, count, rng):
    """Shifts as the minimal-distance search finds them: one, or a few of
    equal length, small lattice vectors."""
    def entry():
        return [tuple(rng.randint(-1, 1) for _ in range(3)) for _ in range(rng.choice([1, 1, 2, 4]))]
    return [[entry() for _ in range(nw * nw)] for _ in range(count)]


def wsvec_result(header, nw_tot, rvecs, merged):
    lines = [header]
    for g, r in enumerate(rvecs, 1):
        for m in range(1, nw_tot + 1):
            for n in range(1, nw_tot + 1):
                ts = merged.get((g, m, n), [(0, 0, 0)])
                lines.append(i5(r[0], r[1], r[2], m, n))
                lines.append(i5(len(ts)))
                lines += [i5(*t) for t in ts]
    return "\n".join(lines) + "\n"


def wsvec_cases(rng):
    a = random_shifts(2, 7, rng)
    b = random_shifts(3, 7, rng)
    w1 = wsvec_file(TRUE, RVECS7, a)
    w2 = wsvec_file(TRUE.replace("10:00", "10:05"), RVECS7, b)
    # The example blocks that `make demo` merges, beside the Hamiltonians
    # of the same blocks.
    ex = os.path.join(ROOT, "examples")
    with open(os.path.join(ex, "block1_wsvec.dat"), "w") as f:
        f.write(w1)
    with open(os.path.join(ex, "block2_wsvec.dat"), "w") as f:
        f.write(w2)
    two = {"b1_wsvec.dat": w1, "b2_wsvec.dat": w2}
    model_case("wsvec_two_blocks", "wsvec", ["b1_wsvec.dat", "b2_wsvec.dat"], two, OLD)
    model_case("wsvec_one_block", "wsvec", ["b2_wsvec.dat"], {"b2_wsvec.dat": w2}, OLD)
    # Shifts found without the minimal-distance search: one 0 0 0 each.
    plain = [[[(0, 0, 0)] for _ in range(4)] for _ in RVECS7]
    model_case("wsvec_false_headers", "wsvec", ["p.dat", "q.dat"],
               {"p.dat": wsvec_file(FALSE, RVECS7, plain),
                "q.dat": wsvec_file(FALSE, RVECS7, random_shifts(1, 7, rng))}, OLD)
    # A block of its header alone has no WFs; the first block with WFs gives
    # the R vectors, block 1 the header.
    empty = TRUE + "\n"
    model_case("wsvec_empty_blocks", "wsvec", ["e.dat", "b1.dat", "e.dat", "b2.dat"],
               {"e.dat": empty, "b1.dat": w1, "b2.dat": w2}, OLD)
    model_case("wsvec_all_empty", "wsvec", ["e.dat", "e.dat"], {"e.dat": empty}, OLD)
    model_case("warn_wsvec_no_blocks", "wsvec", [], {}, OLD)
    numbered = {"w%d_wsvec.dat" % i: w1 for i in (1, 2, 10)}
    model_case("warn_wsvec_name_order", "wsvec",
               ["w1_wsvec.dat", "w10_wsvec.dat", "w2_wsvec.dat"], numbered, OLD)
    # A header without the setting is held to no other; block 1's header is
    # kept as every text is, 256 characters without trailing blanks.
    model_case("wsvec_long_header", "wsvec", ["l.dat", "b1.dat"],
               {"l.dat": wsvec_file("H" * 250 + " and more, beyond 256 characters   ", RVECS7, a),
                "b1.dat": w1}, OLD)
    # Free-format records: values across records, commas, blank records
    # between and after the entries, and a record that is not in the
    # writer's columns; a header that spells the setting its own way.
    free_text = "\n".join([
        "# use_ws_distance = T (by hand)",
        "0 0 0 1 1", "2", "0,0,1", "  0 0", "-1",
        "", "0 0 0 1 2", "1", "1 0 0",
        "0 0 0", "2 1", "1", "0 0 0",
        "0 0 0 2 2 ", "1", " 0 0 0",
        "1 0 0 1 1", "1", "0 0 0",
        "1 0 0 1 2 1 0 0 0", "1 0 0 2 1", "1", "-1 0 0", "1 0 0 2 2", "1", "0 0 0",
        "", "  "]) + "\n"
    other = wsvec_file(TRUE, [(0, 0, 0), (1, 0, 0)], random_shifts(1, 2, rng))
    model_case("wsvec_free_format", "wsvec", ["f.dat", "o.dat"],
               {"f.dat": free_text, "o.dat": other}, OLD)
    # The writer's own records with values that fill their columns, which
    # run into the field before: read by their columns, copied as they stand.
    # Fields that I5 does not write ("-0", a leading zero) are read
    # free-format and written as I5 writes them.
    wide = "\n".join([TRUE, i5(10000, -9999, 0, 1, 1), i5(3), i5(-1000, 10000, 0), i5(1, -9999, 99999),
                      "   -0   01    0",
                      i5(0, 0, 0, 1, 1), i5(1), i5(-1234, 0, 5)]) + "\n"
    model_case("wsvec_writer_columns", "wsvec", ["w.dat", "o.dat"],
               {"w.dat": wide,
                "o.dat": wsvec_file(TRUE, [(10000, -9999, 0), (0, 0, 0)],
                                    random_shifts(1, 2, rng))}, OLD)

    def with_record(text, index, record):
        lines = text.split("\n")
        lines[index] = record
        return "\n".join(lines)

    # b2 has 3 WFs: its records run index, ndeg, shifts; record 2 is the
    # first index record.
    lines2 = w2.split("\n")
    order = ": for each R vector, m runs from 1 to the block's WF count and n from 1 to it inside m"
    second = 1 + 2 + len(b[0][0])  # the second entry's index record, from 0
    group2_second = 1 + sum(2 + len(ts) for ts in b[0]) + 2 + len(b[1][0])
    swapped = wsvec_file(TRUE, [RVECS7[1], RVECS7[0]] + RVECS7[2:], b)
    fewer = wsvec_file(TRUE, RVECS7[:6], b[:6])
    more = wsvec_file(TRUE, RVECS7 + [(2, 0, 0)], b + random_shifts(3, 1, rng))
    square = "\n".join(w2.split("\n")[:1 + sum(2 + len(ts) for ts in b[0][:8])]) + "\n"
    # Cut after three entries of R vector 2, and inside the second entry.
    cut_records = 1 + sum(2 + len(ts) for ts in b[0]) + sum(2 + len(ts) for ts in b[1][:3])
    cut = "\n".join(lines2[:cut_records]) + "\n"
    cut_entry = "\n".join(lines2[:second + 1]) + "\n"
    fails = [
        ("wsvec_not_square", ["wsvec", "b1.dat", "s.dat"], {"b1.dat": w1, "s.dat": square},
         ['wsvec:316: file "s.dat", record %d: the first R vector, (-1, 0, 0), has 8 entries, '
          'which is not the square of a WF count: each R vector has an entry for every pair '
          '(m, n) of the block\'s WFs' % (square.count("\n"))]),
        ("wsvec_r_differs_in_group", ["wsvec", "b1.dat", "r.dat"],
         {"b1.dat": w1, "r.dat": with_record(w2, group2_second, i5(0, 0, -1, 1, 2))},
         ['wsvec:313: file "r.dat", record %d: R is (0, 0, -1), where the first entry of R '
          'vector 2 has (0, -1, 0): the entries of one R vector must all hold it'
          % (group2_second + 1)]),
        # An R that changes within the first R vector ends it: here after one
        # entry, which makes the block's WF count 1, and the entry after it
        # the first of R vector 2.
        ("wsvec_first_vector_ends_early", ["wsvec", "b1.dat", "r.dat"],
         {"b1.dat": w1, "r.dat": with_record(w2, second, i5(0, -1, 0, 1, 2))},
         ['wsvec:313: file "r.dat", record %d: n is 2 where 1 was expected' % (second + 1) +
          order]),
        ("wsvec_m_out_of_order", ["wsvec", "b1.dat", "m.dat"],
         {"b1.dat": w1, "m.dat": with_record(w2, second, i5(-1, 0, 0, 2, 2))},
         ['wsvec:313: file "m.dat", record %d: m is 2 where 1 was expected' % (second + 1) +
          order]),
        ("wsvec_n_out_of_order", ["wsvec", "b1.dat", "n.dat"],
         {"b1.dat": w1, "n.dat": with_record(w2, second, i5(-1, 0, 0, 1, 3))},
         ['wsvec:313: file "n.dat", record %d: n is 3 where 2 was expected' % (second + 1) +
          order]),
        ("wsvec_r_list_differs", ["wsvec", "b1.dat", "w.dat"], {"b1.dat": w1, "w.dat": swapped},
         ['wsvec:313: file "w.dat", record 2: R vector 1 is (0, -1, 0), where the first block '
          'with WFs, block 1 ("b1.dat"), has (-1, 0, 0): every block must list the same R '
          'vectors in the same order']),
        ("wsvec_fewer_vectors", ["wsvec", "b1.dat", "f.dat"], {"b1.dat": w1, "f.dat": fewer},
         ['wsvec:317: file "f.dat", record %d: the file ends after 6 R vectors, where the first '
          'block with WFs, block 1 ("b1.dat"), has 7: its R vector 7 is (1, 0, 0); every block '
          'must list the same R vectors in the same order' % fewer.count("\n")]),
        ("wsvec_more_vectors", ["wsvec", "b1.dat", "x.dat"], {"b1.dat": w1, "x.dat": more},
         ['wsvec:313: file "x.dat", record %d: R vector 8 is (2, 0, 0), beyond the 7 R vectors '
          'of the first block with WFs, block 1 ("b1.dat"): every block must list the same R '
          'vectors in the same order' % (wsvec_file(TRUE, RVECS7, b).count("\n") + 1)]),
        ("wsvec_cut", ["wsvec", "b1.dat", "cut.dat"], {"b1.dat": w1, "cut.dat": cut},
         ['wsvec:313: file "cut.dat", record %d: the file ends in R vector 2, (0, -1, 0), after 3 '
          'entries of its 9: the R vector is cut short' % cut_records]),
        ("wsvec_cut_in_entry", ["wsvec", "c.dat"], {"c.dat": cut_entry},
         ['wsvec:314: file "c.dat": end of file after record %d, before all values were read'
          % (second + 1)]),
        ("wsvec_cut_in_last_value", ["wsvec", "b1.dat", "cut.dat"],
         {"b1.dat": w1, "cut.dat": w2.rstrip("\n")[:-3]},
         ['wsvec:315: file "cut.dat", record %d: the last record ends after 12 characters '
          'without a line feed; the file looks truncated' % w2.count("\n")]),
        ("wsvec_ndeg_zero", ["wsvec", "d.dat"],
         {"d.dat": "\n".join([TRUE, i5(0, 0, 0, 1, 1), i5(0), ""])},
         ['wsvec:314: file "d.dat", record 3: ndeg is 0; each entry must have 1 shift or more']),
        ("wsvec_ndeg_too_wide", ["wsvec", "d.dat"],
         {"d.dat": "\n".join([TRUE, "0 0 0 1 1", "100000", ""])},
         ['wsvec:314: file "d.dat", record 3: ndeg is 100000, which does not fit the 5 columns '
          '(I5) of the merged file: at most 99999']),
        ("wsvec_shift_too_wide", ["wsvec", "t.dat"],
         {"t.dat": "\n".join([TRUE, "0 0 0 1 1", "1", "0 -10000 0", ""])},
         ['wsvec:315: file "t.dat", record 4: the shift component T2 = -10000 does not fit the 5 '
          'columns (I5) of the merged file: it must lie from -9999 to 99999']),
        ("wsvec_r_component_too_wide", ["wsvec", "x.dat"],
         {"x.dat": "\n".join([TRUE, "100000 0 0 1 1", "1", "0 0 0", ""])},
         ['wsvec:313: file "x.dat", record 2: R vector 1 has the component R1 = 100000, which '
          'does not fit the 5 columns (I5) of the merged file: it must lie from -9999 to 99999']),
        ("wsvec_distance_differs", ["wsvec", "t.dat", "e.dat", "f.dat"],
         {"t.dat": w1, "e.dat": "no setting here\n", "f.dat": wsvec_file(FALSE, RVECS7, b)},
         ['wsvec:311: file "f.dat", record 1: the header gives use_ws_distance=.false., where '
          'block 1 ("t.dat") gives use_ws_distance=.true.: the shifts of one merge must all be '
          'found the same way']),
        ("wsvec_null_value", ["wsvec", "n.dat"],
         {"n.dat": "\n".join([TRUE, "0 0 0 1 1", "1", "0,,0", ""])},
         ['wsvec:315: file "n.dat", record 4: the statement of T1 T2 T3 took 2 of its 3 values: '
          'a value left out (a null value or a slash) is not taken in a shift file']),
        ("wsvec_slash", ["wsvec", "n.dat"],
         {"n.dat": "\n".join([TRUE, "0 0 0 1 /", "1", "0 0 0", ""])},
         ['wsvec:313: file "n.dat", record 2: the statement of R1 R2 R3 m n took 4 of its 5 '
          'values']),
        ("wsvec_bad_value", ["wsvec", "b1.dat", "x.dat"],
         {"b1.dat": w1, "x.dat": with_record(w2, 3, "    0  one    0")},
         ['wsvec:315: file "x.dat", record 4: bad value "one" where an integer was expected']),
        ("wsvec_missing_block", ["wsvec", "b1.dat", "gone.dat"], {"b1.dat": w1},
         ['wsvec:310: file "gone.dat": cannot open for reading: No such file or directory']),
        ("wsvec_empty_file", ["wsvec", "z.dat"], {"z.dat": ""},
         ['wsvec:311: file "z.dat": end of file after record 0']),
    ]

    def console_of(name, files):
        try:
            model.merge_wsvec(files, [a for a in args_of[name][1:]], OUTPUT)
        except model.Failure as f:
            return driver_head(len(args_of[name]) - 1, "wsvec") + [free(*l) for l in f.console]
        raise AssertionError("the model merges %s" % name)

    def place_of(name, files):
        try:
            model.merge_wsvec(files, [a for a in args_of[name][1:]], OUTPUT)
        except model.Failure as f:
            return f.place
        raise AssertionError("the model merges %s" % name)

    args_of = {name: args for name, args, _, _ in fails}
    for name, _, files, err in fails:
        # The model fails at the same statement and file as the report.
        assert err[0].startswith(place_of(name, files)), (name, place_of(name, files), err[0])
    write_failures(fails, OUTPUT, OLD, console_of)


def result(mode, files, names, output):
    """The console lines (after the driver's), the merged file's text and the
    warnings that the model gives."""
    con, header, nw_tot, rvecs, merged, warns = model.merge_wsvec(files, names, output)
    return [free(*line) for line in con], wsvec_result(header, nw_tot, rvecs, merged), warns


records.register("wsvec", records.Mode(OUTPUT, OLD, result,
                                        lambda f, n: model.merge_wsvec(f, n)[-1]))


def cases(rng):
    """Every case of the merge; `rng` gives the random blocks."""
    wsvec_cases(rng)
