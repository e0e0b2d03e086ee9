#!/usr/bin/env python3
"""The papers that describe the program name every mode it has: the
citation's abstract, the Debian package's description and the manual's
synopsis (the modes as `wfmerge --list-modes` gives them).

  python3 tests/papers_test.py WFMERGE ROOT
"""
import os
import re
import subprocess
import sys


def main(program, root):
    table = subprocess.run([program, "--list-modes"], check=True, capture_output=True,
                           text=True).stdout
    modes = [row.split("\t")[0] for row in table.splitlines()]
    cff = open(os.path.join(root, "CITATION.cff"), encoding="utf-8").read()
    abstract = " ".join(cff[cff.index("abstract:"):].split())
    control = open(os.path.join(root, "debian", "control"), encoding="utf-8").read()
    description = " ".join(control[control.index("Description:"):].split())
    man = open(os.path.join(root, "man", "wfmerge.1"), encoding="utf-8").read()
    synopsis = man[man.index(".SH SYNOPSIS"):man.index(".SH DESCRIPTION")]
    problems = []
    for mode in modes:
        named = re.compile(r"\bmode %s\b(?!_)" % re.escape(mode))
        if not named.search(abstract):
            problems.append("CITATION.cff's abstract does not name mode %s" % mode)
        if not named.search(description):
            problems.append("debian/control's Description does not name mode %s" % mode)
        if not re.search(r"^\.B %s$" % re.escape(mode), synopsis, re.M):
            problems.append("the manual's synopsis lacks mode %s" % mode)
    for p in problems:
        print(p)
    if not problems:
        print("papers: every mode named (%s)" % ", ".join(modes))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
