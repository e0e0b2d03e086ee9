"""The cases of the command line that no mode owns: no arguments, mode
words that match no mode, --help and --version, and options among the
operands.
"""
import os

import records
from records import *  # noqa: F401,F403 (the formats and the case layout)

umatrix = records.load("umatrix", "fixtures")
centres = records.load("centres", "fixtures")


def driver_cases():
    def rej(w, n):
        return driver_head(n, w) + [free("what = ", w, " not implemented"),
                                    free("Available options: U, centres, U_dis, hr, wsvec, all")]

    def hint(w):
        shown = "".join(c if 0x20 <= ord(c) < 0x7f and c not in '"\\' else "\\x%02x" % ord(c)
                        for c in w[:60])
        cut = " (%d characters, cut)" % len(w) if len(w) > 60 else ""
        return ['wfmerge: unknown mode "%s"%s; "wfmerge --help" lists the modes' % (shown, cut)]

    # No arguments: the usage on standard error, and a failure status.
    write_case("driver_no_arguments", [], {}, [], 2, stderr=[l for l in USAGE if l])
    for name, word in [("driver_lower_u", "u"), ("driver_capital_centres", "Centres"),
                       ("driver_upper_centres", "CENTRES"), ("driver_leading_blank", " U"),
                       ("driver_empty_word", ""), ("driver_tab_after_u", "U\t"),
                       ("driver_centers", "centers")]:
        write_case(name, [word, "never_opened.mat"], {}, rej(word, 1), 2, stderr=hint(word))
    long_word = "centres" + " " * 300
    write_case("driver_long_centres_word", [long_word], {},
               driver_head(0, "centres") + centres.centres_console([], [], 0, 0) + BANNER,
               outputs={"wann_centres.xyz": integer(0, 6) + "\n Wannier centres, written by tolvik\n"})
    long_bad = "x" * 300
    write_case("driver_long_unknown_word", [long_bad], {}, rej("x" * 256, 0), 2,
               stderr=hint("x" * 256))
    # Help and version; nothing is read or written.
    for name, args in [("driver_help", ["--help"]), ("driver_h", ["-h", "b1.mat"])]:
        write_case(name, args, {}, USAGE, 0)
    write_case("driver_version", ["--version"], {}, ["wfmerge @VERSION@"], 0)
    # Options stand anywhere; --help and --version win over the others.
    write_case("driver_help_after_mode", ["U", "--help"], {}, USAGE, 0)
    for name, args in [("driver_sync_then_help", ["--sync", "--help"]),
                       ("driver_unknown_then_help", ["--frobnicate", "--help", "U"]),
                       ("driver_twice_then_help", ["--sync", "--sync", "-h"])]:
        write_case(name, args, {}, USAGE, 0)
    for name, args in [("driver_sync_then_version", ["--sync", "--version", "U", "b.mat"]),
                       ("driver_version_short", ["U", "b.mat", "-V"])]:
        write_case(name, args, {}, ["wfmerge @VERSION@"], 0, stderr=[])
    write_case("driver_unknown_option", ["--fast", "U", "b.mat"], {}, [], 2,
               stderr=['wfmerge: unknown option "--fast"; "wfmerge --help" lists the options'])
    write_case("driver_double_dash_mode", ["--sync", "--", "centres"], {},
               driver_head(0, "centres") + centres.centres_console([], [], 0, 0) + BANNER,
               outputs={"wann_centres.xyz": integer(0, 6) + "\n Wannier centres, written by tolvik\n"},
               stderr=centres.model.merge_centres({}, [])[-1])


def option_cases():
    """Options among the operands, as GNU tools take them, and the blocks
    that are the merged file itself."""
    kp = [(0.0, 0.0, 0.0), (0.5, 0.0, 0.0)]
    b1 = umatrix.u_file("b1", kp, [[[1]], [[1j]]])
    b2 = umatrix.u_file("b2", kp, [[[0, 1], [1, 0]], [[1, 0], [0, -1]]])
    two = {"b1.mat": b1, "b2.mat": b2}
    names = ["b1.mat", "b2.mat"]
    earlier = model_result("U", two, names, "wann_u.mat")[1]
    # A wildcard that takes in the merged file of the run before.
    model_case("opt_glob_takes_output", "U", names + ["wann_u.mat"],
               dict(two, **{"wann_u.mat": earlier}), OLD_U)
    xyz = {"c1.xyz": "2\nc\nX 1 2 3\nSi 0 0 0\n", "c2.xyz": "2\nc\nX 4 5 6\nSi 0 0 0\n"}
    earlier_xyz = model_result("centres", xyz, ["c1.xyz", "c2.xyz"], "wann_centres.xyz")[1]
    model_case("opt_glob_takes_output_centres", "centres",
               ["c1.xyz", "c2.xyz", "wann_centres.xyz"],
               dict(xyz, **{"wann_centres.xyz": earlier_xyz}), OLD_XYZ)
    model_case("opt_o_names_block", "U", names, two, OLD_U,
               args=["-o", "b1.mat", "U"] + names, output="b1.mat")
    model_case("opt_after_operands", "U", names, two, OLD_U,
               args=["U"] + names + ["-o", "merged.mat"], output="merged.mat")
    model_case("opt_sync_after_mode", "U", names, two, OLD_U, args=["U", "--sync"] + names)
    model_case("opt_repeated_last_wins", "U", names, two, OLD_U,
               args=["-o", "first.mat", "--sync", "U", "b1.mat", "--sync", "-o", "last.mat",
                     "b2.mat"], output="last.mat")
    model_case("opt_short_cluster", "U", names, two, OLD_U,
               args=["-qomerged.mat", "U"] + names, output="merged.mat", quiet=True)
    model_case("opt_long_equals_abbreviated", "U", names, two, OLD_U,
               args=["--out=merged.mat", "--qui", "U"] + names, output="merged.mat", quiet=True)
    dashed = {"-b.mat": b1, "b2.mat": b2}
    model_case("opt_double_dash_block", "U", ["-b.mat", "b2.mat"], dashed, OLD_U,
               args=["U", "--", "-b.mat", "b2.mat"])
    write_case("opt_dash_block_hint", ["U", "-b.mat", "b2.mat"], dashed, [], 2,
               stderr=['wfmerge: unknown option "-b"; a block file whose name begins with "-" '
                       'goes after "--", or as "./-b.mat"; "wfmerge --help" lists the options'])
    write_case("opt_option_after_double_dash", ["U", "--", "--sync", "b1.mat"],
               dict(two, **{"wann_u.mat": OLD_U}), driver_head(2, "U"), 2, {"wann_u.mat": OLD_U},
               stderr=['umatrix:142: file "--sync": cannot open for reading: No such file or '
                       'directory; options go before "--"'])
    write_case("opt_output_dash_refused", ["-o", "-", "U"] + names, two, [], 2,
               stderr=['wfmerge: "-o -" is refused: standard output takes only the summary '
                       '(--summary -), and the merged file needs a name; for a file named "-", '
                       'give ./-; "wfmerge --help" lists the options'])
    write_case("opt_ambiguous", ["--s", "U"] + names, two, [], 2,
               stderr=['wfmerge: the option "--s" is ambiguous (--strict, --summary, --sync); '
                       '"wfmerge --help" lists the options'])
    # The advice about a merged file held in memory is advice: --quiet
    # silences it, and standard output holds the merged bytes alone.
    con, text, _ = model_result("U", two, names, "/dev/stdout")
    write_case("opt_quiet_output_stdout", ["-q", "-o", "/dev/stdout", "U"] + names, two,
               None, 0)
    with open(os.path.join(case_dir("opt_quiet_output_stdout"), "expected", "stdout"), "w",
              newline="") as f:
        f.write(text)
    # A block named as another mode's: its fault names that mode.
    write_case("opt_block_of_another_mode", ["U", "c.xyz"], {"c.xyz": xyz["c1.xyz"]}, None, 2,
               stderr=['wfmerge: umatrix:144: file "c.xyz", record 2: bad value "c" where an '
                       'integer was expected; "c.xyz" is named as a block of mode centres (*.xyz): '
                       'for it, use wfmerge centres'])
    # Strict with no block: nothing is written, and the line says so.
    write_case("opt_strict_no_blocks", ["--strict", "U"], {"wann_u.mat": OLD_U},
               driver_head(0, "U"), 1, {"wann_u.mat": OLD_U},
               stderr=['wfmerge: error: no block file was given (an empty wildcard?); '
                       '"wann_u.mat" would be written with nothing merged in it, so nothing is '
                       'written',
                       "wfmerge: refused by --strict: the merged file was not written"])


def cases():
    driver_cases()
    option_cases()
