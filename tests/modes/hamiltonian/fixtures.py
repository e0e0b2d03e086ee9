"""The cases of the Hamiltonian merge, mode hr: its block files, and the
console lines, files and reports expected of them.
"""
import cmath
import math
import os

import records
from records import *  # noqa: F401,F403 (the formats and the case layout)

model = records.load("hamiltonian", "model")
records.register_cases("hamiltonian", "hr_", "warn_hr_")


RVECS7 = [(-1, 0, 0), (0, -1, 0), (0, 0, -1), (0, 0, 0), (0, 0, 1), (0, 1, 0), (1, 0, 0)]


def hr_element(r, m, n, z):
    return "".join(integer(v, 5) for v in (r[0], r[1], r[2], m, n)) + fixed(z.real, 12, 6) + \
        fixed(z.imag, 12, 6)


def hr_file(header, rvecs, degen, mats, nw=None):
    """A Hamiltonian block as its producer writes it: mats[r] is nw by nw."""
    nw = len(mats[0]) if nw is None else nw
    lines = [header, integer(nw, 12), integer(len(rvecs), 12)]
    lines += ["".join(integer(d, 5) for d in degen[i:i + 15]) for i in range(0, len(degen), 15)]
    for r, mat in zip(rvecs, mats):
        for n in range(nw):
            for m in range(nw):
                lines.append(hr_element(r, m + 1, n + 1, mat[m][n]))
    return "\n".join(lines) + "\n"


def hr_result(header, nw_tot, nrpts, degen, rvecs, ham):
    lines = [header, free(nw_tot), free(nrpts)]
    lines += ["".join(integer(d, 5) for d in degen[i:i + 15]) for i in range(0, len(degen), 15)]
    if not degen:
        lines.append("")  # a write without values: one empty record
    if nw_tot > 0:
        for r, rv in enumerate(rvecs, 1):
            for n in range(1, nw_tot + 1):
                for m in range(1, nw_tot + 1):
                    lines.append(hr_element(rv, m, n, ham.get((m, n, r), 0j)))
    return "\n".join(lines) + "\n"


def random_hoppings(nw, count, rng):
    return [[[complex(round(rng.uniform(-3, 3), 6), round(rng.uniform(-1, 1), 6))
              for _ in range(nw)] for _ in range(nw)] for _ in range(count)]


def hr_cases(rng):
    degen = [1, 2, 1, 4, 1, 2, 1]
    a = random_hoppings(2, 7, rng)
    b = random_hoppings(3, 7, rng)
    h1 = hr_file(" written on  4Jan2027 at 10:00:00 ", RVECS7, degen, a)
    h2 = hr_file(" written on  4Jan2027 at 10:05:00 ", RVECS7, degen, b)
    # The example blocks that `make demo` merges.
    ex = os.path.join(ROOT, "examples")
    with open(os.path.join(ex, "block1_hr.dat"), "w") as f:
        f.write(h1)
    with open(os.path.join(ex, "block2_hr.dat"), "w") as f:
        f.write(h2)
    two = {"b1.dat": h1, "b2.dat": h2}
    model_case("hr_two_blocks", "hr", ["b1.dat", "b2.dat"], two, OLD_HR)
    model_case("hr_one_block", "hr", ["b2.dat"], {"b2.dat": h2}, OLD_HR)
    model_case("hr_same_file_twice", "hr", ["b1.dat", "b1.dat"], {"b1.dat": h1}, OLD_HR)
    # Blocks without WFs among the others: the first block with WFs gives
    # the R vectors, block 1 the header.
    empty = hr_file("no WFs here", RVECS7, degen, [[] for _ in RVECS7], nw=0)
    model_case("hr_empty_blocks", "hr", ["e.dat", "b1.dat", "e.dat", "b2.dat"],
               {"e.dat": empty, "b1.dat": h1, "b2.dat": h2}, OLD_HR)
    model_case("hr_all_empty", "hr", ["e.dat", "e.dat"], {"e.dat": empty}, OLD_HR)
    model_case("warn_hr_no_blocks", "hr", [], {}, OLD_HR)
    # Seventeen R vectors: the degeneracies take two records, in the blocks
    # and in the merged file.
    r17 = [(x, y, 0) for x in range(-2, 3) for y in range(-2, 2)][:17]
    d17 = [(i % 3) + 1 for i in range(17)]
    model_case("hr_degeneracies_two_records", "hr", ["p.dat", "q.dat"],
               {"p.dat": hr_file("p", r17, d17, random_hoppings(1, 17, rng)),
                "q.dat": hr_file("q", r17, d17, random_hoppings(2, 17, rng))}, OLD_HR)
    # Block 1's header as every text is kept: 256 characters, trailing
    # blanks removed; a blank header stays an empty record.
    long_head = "H" * 250 + " tail of the header beyond 256 characters"
    model_case("hr_long_header", "hr", ["l.dat", "b1.dat"],
               {"l.dat": hr_file(long_head, RVECS7, degen, a), "b1.dat": h1}, OLD_HR)
    model_case("hr_blank_header", "hr", ["l.dat"],
               {"l.dat": hr_file("      ", RVECS7, degen, a)}, OLD_HR)
    # Free-format reading: values across records and with commas, the
    # degeneracies eight to a record, a null value and a slash that keep
    # the value read before, repeat counts, exponents, and records that
    # are not in the writer's layout.
    rv = [(0, 0, 0), (1, 0, 0)]
    free_text = "\n".join([
        "free format", " 2", "2", " 1, 2",
        "0 0 0 1 1 0.5 -0.25",
        "0,0,0,2,1,", "1.5e-1,2d-1",
        "0 0 0 1 2,, -0.125",
        "0 0 0 2 2 3*1.0 /",
        "1 0 0 1 1 1 2",
        ",,, 2 1 /",
        "1 0 0 1 2 -0.0 -0.0",
        "  1    0    0    2    2    0.000001   -7.500000"]) + "\n"
    other = hr_file("other", rv, [1, 2], random_hoppings(1, 2, rng))
    model_case("hr_free_format", "hr", ["f.dat", "o.dat"], {"f.dat": free_text, "o.dat": other},
               OLD_HR)
    # A block's first record that keeps a value of the block before: the
    # variables go from block to block in the order the program reads
    # them, whole block after whole block.
    carried = "\n".join(["carried", "1", "2", "1 2", "0 0 0 1 1 0.25,,", "1 0 0 1 1 /"]) + "\n"
    model_case("hr_null_from_block_before", "hr", ["f.dat", "c.dat"],
               {"f.dat": free_text, "c.dat": carried}, OLD_HR)
    many_degen = "\n".join(["d", "1", "17", " ".join(str(d) for d in d17[:8]),
                             " ".join(str(d) for d in d17[8:])] +
                            [hr_element(r, 1, 1, 0.5 + 0j) for r in r17]) + "\n"
    model_case("hr_degeneracies_eight_a_record", "hr", ["m.dat"], {"m.dat": many_degen}, OLD_HR)
    numbered = {"hr%d.dat" % i: h1 for i in (1, 2, 10)}
    model_case("warn_hr_name_order", "hr", ["hr1.dat", "hr10.dat", "hr2.dat"], numbered, OLD_HR)
    # The writer's own records with values that fill their columns, which
    # run into the field before (an element of -1000 or less, 10000 or
    # more, an R component of 10000 or -1000): read by their columns.
    wide_values = "\n".join([
        "written with wide values", "           1", "           2", "    1    1",
        "10000-9999    0    1    1-1234.567890 5678.125000",
        "    0    0    0    1    1 1234.500000-9999.000000"]) + "\n"
    model_case("hr_writer_columns", "hr", ["w.dat", "b1.dat"],
               {"w.dat": wide_values,
                "b1.dat": hr_file("one", [(10000, -9999, 0), (0, 0, 0)], [1, 1],
                                  [[[0.5 - 1000.25j, 0.125 + 0j], [-3.5 + 0j, 10000.0 + 1j]]] * 2)},
               OLD_HR)
    # A cut block is reported where the statement meets its end.
    model_case("hr_cut", "hr", ["b1.dat", "cut.dat"],
               {"b1.dat": h1, "cut.dat": "\n".join(h2.split("\n")[:30]) + "\n"}, OLD_HR)

    def with_record(text, index, record):
        lines = text.split("\n")
        lines[index] = record
        return "\n".join(lines)

    # Record 5 is the first element record of a block with 7 degeneracies.
    first = 4
    bad_r = with_record(h2, first + 1, hr_element((0, 0, 0), 2, 1, 0.5 + 0j))
    swapped = hr_file(" swapped", [RVECS7[1], RVECS7[0]] + RVECS7[2:], degen, b)
    wrong_m = with_record(h2, first + 1, hr_element(RVECS7[0], 3, 1, 0.5 + 0j))
    wrong_n = with_record(h2, first + 3, hr_element(RVECS7[0], 1, 1, 0.5 + 0j))
    big = with_record(h1, first + 2, "-1 0 0 1 2 123456.5 0.0")
    big_im = with_record(h1, first + 2, "   -1    0    0    1    2  0.5  -10000")
    wide_r = "wide\n 1\n 1\n 1\n -10000 0 0 1 1 0.5 0.25\n"
    order = ": for each R vector, n runs from 1 to the block's WF count and m from 1 to it inside n"
    fails = [
        ("hr_negative_wfs", ["hr", "b1.dat", "neg.dat"], {"b1.dat": h1, "neg.dat": "h\n -2\n 7\n"},
         ['hamiltonian:212: file "neg.dat", record 2: the WF count is -2; it must be 0 or more']),
        ("hr_no_rpoints", ["hr", "z.dat"], {"z.dat": "h\n 2\n\n 0\n"},
         ['hamiltonian:213: file "z.dat", record 4: the R-vector count is 0; it must be 1 or more']),
        ("hr_rpoints_differ", ["hr", "b1.dat", "s.dat"],
         {"b1.dat": h1, "s.dat": hr_file("s", RVECS7[:5], degen[:5], a[:5])},
         ['hamiltonian:213: file "s.dat", record 3: the R-vector count is 5, where block 1 '
          '("b1.dat") has 7: every block must have the same R vectors']),
        ("hr_degeneracy_zero", ["hr", "d.dat"],
         {"d.dat": hr_file("d", RVECS7, [1, 1, 0, 1, 1, 1, 1], a)},
         ['hamiltonian:215: file "d.dat", record 4: degeneracy 3 of 7 is 0; each must be 1 or '
          'more']),
        ("hr_degeneracy_too_wide", ["hr", "d.dat"],
         {"d.dat": "d\n 1\n 2\n 1\n 100000\n"},
         ['hamiltonian:215: file "d.dat", record 5: degeneracy 2 of 2 is 100000, which does not '
          'fit the 5 columns (I5) of the merged file: at most 99999']),
        ("hr_degeneracies_differ", ["hr", "b1.dat", "d.dat"],
         {"b1.dat": h1, "d.dat": hr_file("d", RVECS7, [1, 2, 1, 4, 1, 3, 1], a)},
         ['hamiltonian:215: file "d.dat", record 4: degeneracy 6 of 7 is 3, where block 1 '
          '("b1.dat") has 2: every block must have the same R vectors and degeneracies']),
        ("hr_r_differs_in_group", ["hr", "b1.dat", "r.dat"], {"b1.dat": h1, "r.dat": bad_r},
         ['hamiltonian:236: file "r.dat", record 6: R is (0, 0, 0), where the first record of R '
          'vector 1 has (-1, 0, 0): the records of one R vector must all hold it']),
        ("hr_r_list_differs", ["hr", "b1.dat", "w.dat"], {"b1.dat": h1, "w.dat": swapped},
         ['hamiltonian:236: file "w.dat", record 5: R vector 1 is (0, -1, 0), where the first '
          'block with WFs, block 1 ("b1.dat"), has (-1, 0, 0): every block must list the same R '
          'vectors in the same order']),
        ("hr_m_out_of_order", ["hr", "b1.dat", "m.dat"], {"b1.dat": h1, "m.dat": wrong_m},
         ['hamiltonian:236: file "m.dat", record 6: m is 3 where 2 was expected' + order]),
        ("hr_n_out_of_order", ["hr", "b1.dat", "n.dat"], {"b1.dat": h1, "n.dat": wrong_n},
         ['hamiltonian:236: file "n.dat", record 8: n is 1 where 2 was expected' + order]),
        ("hr_value_too_wide", ["hr", "v.dat", "b2.dat"], {"v.dat": big, "b2.dat": h2},
         ['hamiltonian:236: file "v.dat", record 7: the real part 123456.5 does not fit the 12 '
          'columns (F12.6) of the merged file: it must lie above -9999.9999995 and below '
          '99999.9999995']),
        ("hr_imaginary_too_wide", ["hr", "v.dat"], {"v.dat": big_im},
         ['hamiltonian:236: file "v.dat", record 7: the imaginary part -10000 does not fit the 12 '
          'columns (F12.6) of the merged file']),
        ("hr_r_component_too_wide", ["hr", "x.dat"], {"x.dat": wide_r},
         ['hamiltonian:236: file "x.dat", record 5: R vector 1 has the component R1 = -10000, '
          'which does not fit the 5 columns (I5) of the merged file: it must lie from -9999 to '
          '99999']),
        ("hr_wf_sum_overflow", ["hr", "big.dat", "big.dat"], {"big.dat": "h\n 2000000000\n 1\n 1\n"},
         ['hamiltonian:217: file "big.dat": the WF counts of blocks 1 to 2 add up to 4000000000, '
          'more than 2147483647']),
        ("hr_indices_too_wide", ["hr", "w.dat"], {"w.dat": "h\n 100000\n 1\n 1\n"},
         ['hamiltonian:220: output file "wann_hr.dat": the blocks have 100000 WFs in all: the '
          'indices m and n beyond 99999 would not fit the 5 columns (I5) that the merged file '
          'gives them']),
        # Fields run together in a record that is not in the writer's
        # columns (five decimals): the statement reads one value.
        ("hr_fields_run_together", ["hr", "a.dat", "x.dat"],
         {"a.dat": "h\n 1\n 1\n 1\n    0    0    0    1    1    0.500000    0.250000\n",
          "x.dat": "h\n 1\n 1\n 1\n    0    0    0    1    1     1.07777" + "77770.00000\n"},
         ['hamiltonian:236: file "x.dat", record 5: bad value "1.0777777770.00000" where a real '
          'number was expected']),
        # A block cut inside its last value, with no line feed after it.
        ("hr_cut_in_last_value", ["hr", "b1.dat", "cut.dat"],
         {"b1.dat": h1, "cut.dat": h2.rstrip("\n")[:-7]},
         ['hamiltonian:236: file "cut.dat", record 67: the last record ends after 42 characters '
          'without a line feed; the file looks truncated']),
        # Block 1's WF count is a null value: pass 1 reads 0, and pass 2 the
        # count of the last block, which places block 2 outside the merged
        # matrices.
        ("hr_null_wfs_in_block_1", ["hr", "n.dat", "o.dat"],
         {"n.dat": "h\n,\n 1\n 1\n 0 0 0 1 1 0.5 0.25\n",
          "o.dat": "h\n 1\n 1\n 1\n 0 0 0 1 1 0.75 -0.5\n"},
         ['hamiltonian:236: file "o.dat", record 5: the element at row 2 and column 2 would lie '
          'outside the merged matrices, sized for 1 WF in pass 1: in pass 2 a WF-count record '
          'that leaves its count unset (a null value or a slash) keeps the count read before it, '
          'which is then another than in pass 1']),
        ("hr_bad_value", ["hr", "b1.dat", "x.dat"],
         {"b1.dat": h1, "x.dat": with_record(h2, first + 4, "-1 0 0 1 2 half 0.5")},
         ['hamiltonian:236: file "x.dat", record 9: bad value "half" where a real number was '
          'expected']),
        ("hr_missing_block", ["hr", "b1.dat", "gone.dat"], {"b1.dat": h1},
         ['hamiltonian:210: file "gone.dat": cannot open for reading: No such file or directory']),
    ]

    def console_of(name, files):
        try:
            model.merge_hr(files, [a for a in args_of[name][1:]], HR_OUTPUT)
        except model.Failure as f:
            return driver_head(len(args_of[name]) - 1, "hr") + [free(*l) for l in f.console]
        raise AssertionError("the model merges %s" % name)

    args_of = {name: args for name, args, _, _ in fails}
    write_failures(fails, HR_OUTPUT, OLD_HR, console_of)


def result(mode, files, names, output):
    """The console lines (after the driver's), the merged file's text and the
    warnings that the model gives."""
    con, header, nw_tot, nrpts, degen, rvecs, ham, warns = model.merge_hr(files, names,
                                                                                output)
    text = hr_result(header, nw_tot, nrpts, degen, rvecs, ham)
    return [free(*line) for line in con], text, warns


records.register("hr", records.Mode(HR_OUTPUT, OLD_HR, result,
                                     lambda f, n: model.merge_hr(f, n)[-1]))


def cases(rng):
    """Every case of the merge; `rng` gives the random blocks."""
    hr_cases(rng)
