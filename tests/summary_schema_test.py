#!/usr/bin/env python3
"""Every summary that the end-to-end cases give validates against
docs/summary.schema.json: each case run again with --summary, on its own
copy of its files, and the document it leaves checked with jsonschema
(draft 2020-12). Also documents made to show each outcome's keys: a merge,
a refusal, a failure before and after pass 1, an unknown mode, a block set.

  summary_schema_test.py WFMERGE SCHEMA CASE_ROOT...
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

import jsonschema


EXAMPLES = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "examples")


def run(program, args, cwd):
    return subprocess.run([program] + args, cwd=cwd, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, env=dict(os.environ, LC_ALL="C"))


def main(program, schema_path, roots):
    program = os.path.abspath(program)
    schema = json.load(open(schema_path))
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    checked, statuses, problems = 0, set(), []
    for root in roots:
        for case in sorted(os.listdir(root)):
            d = os.path.join(root, case)
            args = open(os.path.join(d, "args")).read().split("\n")[:-1]
            work = tempfile.mkdtemp()
            try:
                if os.path.isdir(os.path.join(d, "in")):
                    shutil.copytree(os.path.join(d, "in"), work, dirs_exist_ok=True)
                run(program, ["--summary", "wfmerge-summary-check.json"] + args, work)
                path = os.path.join(work, "wfmerge-summary-check.json")
                if not os.path.exists(path):
                    continue  # --help and --version write none; a case that names its own
                doc = json.load(open(path, encoding="utf-8"))
                errors = sorted(validator.iter_errors(doc), key=str)
                if errors:
                    problems.append("%s: %s" % (case, errors[0].message))
                checked += 1
                statuses.add((doc["mode"] == "all", doc["status"]))
            finally:
                shutil.rmtree(work)
    # The schema says no to what is not a document: each of these changes
    # to a merged run's document of mode U, and to a block set's.
    samples = {}
    for mode, args in (("U", ["U", "block1.mat", "block2.mat"]),
                       ("all", ["all", "set/occ_1", "set/occ_2"])):
        work = tempfile.mkdtemp()
        try:
            for name in ("block1.mat", "block2.mat"):
                shutil.copy(os.path.join(EXAMPLES, name), work)
            shutil.copytree(os.path.join(EXAMPLES, "set"), os.path.join(work, "set"))
            run(program, ["--summary", "s.json"] + args, work)
            samples[mode] = json.load(open(os.path.join(work, "s.json")))
        finally:
            shutil.rmtree(work)
    changes = [
        ("U", "no report key", lambda d: d.pop("report")),
        ("U", "a report after a merge", lambda d: d.update(report="wfmerge: no")),
        ("U", "a status that is none", lambda d: d.update(status="done")),
        ("U", "exit status 2 after a merge", lambda d: d.update(exit_status=2)),
        ("U", "a total of mode hr", lambda d: d["totals"].update(wfs=3)),
        ("U", "a block without its k-points", lambda d: d["blocks"][0].pop("kpoints")),
        ("U", "a count that is text", lambda d: d["blocks"][0].update(bands="2")),
        ("U", "a warning of no known kind", lambda d: d["warnings"].append(
            {"kind": "odd", "blocks": [1], "messages": []})),
        ("U", "a pass of no kind", lambda d: d["output"].update(**{"pass": "fast"})),
        ("U", "a set's kinds in a single mode's", lambda d: d.update(kinds=[])),
        ("all", "no kinds", lambda d: d.pop("kinds")),
        ("all", "totals of the set", lambda d: d.update(totals={})),
        ("all", "a kind without placed", lambda d: d["kinds"][0]["output"].pop("placed")),
        ("all", "a kind of no mode", lambda d: d["kinds"][0].update(mode="X")),
    ]
    for mode, what, change in changes:
        doc = json.loads(json.dumps(samples[mode]))
        if not validator.is_valid(doc):
            problems.append("the %s sample is not valid to start with" % mode)
            break
        change(doc)
        if validator.is_valid(doc):
            problems.append("the schema takes %s" % what)
    for p in problems[:20]:
        print(p)
    # Every outcome of both kinds of document was among them.
    wanted = {(False, "merged"), (False, "failed"), (False, "refused"), (True, "merged"),
              (True, "failed")}
    if not wanted <= statuses:
        problems.append("the cases gave no document of %s" % sorted(wanted - statuses))
        print(problems[-1])
    if checked < 200:
        problems.append("only %d documents checked" % checked)
        print(problems[-1])
    if not problems:
        print("summary schema: %d documents of the end-to-end cases validate" % checked)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3:]))
