#!/usr/bin/env python3
"""Every command the README shows, run as it stands.

Each fenced block of commands (sh, console, python) follows a marker that
says how it is checked:
  <!-- run -->, <!-- run: python -->  run where `make demo` leaves the
      example blocks and its merged files (a fresh copy of that directory
      each time, which examples/demo.sh made first), with the program built
      here first on the PATH; a shell block runs under set -e, so that any
      line that fails fails it; it must end with status 0, and print what a
      following <!-- prints: ... --> says;
  <!-- run: snakemake -->  the same, where Snakemake is installed (a note
      says it was left out where it is not);
  <!-- session -->  "$ command" lines, each followed by what it prints:
      every command is run and its standard output compared exactly;
  <!-- snakefile -->  a rule that must stand as it is in examples/Snakefile;
  <!-- setup -->  the set-up commands, which CI runs (--setup runs them).
A block of commands without a marker fails the check.

  python3 tests/readme_examples.py README.md PROGRAM_DIR EXAMPLES_DIR
  python3 tests/readme_examples.py --setup README.md
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

COMMANDS = {"sh", "bash", "console", "python"}


def blocks(readme):
    """(marker, language, text, prints) for every fenced block."""
    lines = open(readme, encoding="utf-8").read().split("\n")
    found, i, marker = [], 0, None
    while i < len(lines):
        line = lines[i]
        m = re.fullmatch(r"<!-- (run|run: python|run: snakemake|session|snakefile|setup) -->", line)
        if m:
            marker = m.group(1)
        elif line.startswith("```"):
            lang = line[3:].strip()
            j = i + 1
            while not lines[j].startswith("```"):
                j += 1
            text = "\n".join(lines[i + 1:j]) + "\n"
            prints = None
            k = j + 1
            while k < len(lines) and lines[k] == "":
                k += 1
            if k < len(lines):
                p = re.fullmatch(r"<!-- prints: (.*) -->", lines[k])
                if p:
                    prints = p.group(1).replace("\\n", "\n")
            found.append((marker, lang, text, prints, i + 1))
            marker, i = None, j
        elif line.strip():
            marker = None
        i += 1
    return found


def demo_dir(examples, program_dir):
    """What `make demo` leaves: examples/demo.sh run into a directory of its own."""
    d = tempfile.mkdtemp()
    subprocess.run(["bash", os.path.join(examples, "demo.sh"),
                    os.path.join(program_dir, "wfmerge"), os.path.join(d, "demo")],
                   check=True, capture_output=True)
    return os.path.join(d, "demo")


def scratch(demo):
    """A fresh copy of the demo's directory."""
    d = tempfile.mkdtemp()
    shutil.rmtree(d)
    shutil.copytree(demo, d)
    return d


def main(argv):
    if argv[1] == "--setup":
        [text] = [b[2] for b in blocks(argv[2]) if b[0] == "setup"]
        return subprocess.run(["bash", "-euo", "pipefail", "-c", text]).returncode
    readme, program_dir, examples = argv[1:4]
    # The Python module of the source tree, which runs the program on the PATH.
    module = os.path.join(os.path.dirname(os.path.abspath(examples)), "python")
    env = dict(os.environ, PATH=os.path.abspath(program_dir) + ":" + os.environ["PATH"],
               PYTHONPATH=module)
    env.pop("WFMERGE", None)
    snakefile = open(os.path.join(examples, "Snakefile"), encoding="utf-8").read()
    demo = demo_dir(examples, program_dir)
    failed, kinds = [], set()
    for marker, lang, text, prints, line in blocks(readme):
        where = "README.md:%d" % line
        if lang not in COMMANDS:
            continue
        kinds.add(marker)
        if marker is None:
            failed.append("%s: a block of commands that no test runs" % where)
        elif marker == "run: snakemake" and shutil.which("snakemake", path=env["PATH"]) is None:
            print("%s: left out, as Snakemake is not installed" % where)
        elif marker.startswith("run"):
            d = scratch(demo)
            cmd = (["python3", "-c", text] if marker == "run: python"
                   else ["bash", "-e", "-c", text])
            r = subprocess.run(cmd, cwd=d, env=env, capture_output=True, text=True)
            shutil.rmtree(d)
            if r.returncode != 0:
                failed.append("%s: status %d: %s" % (where, r.returncode, r.stdout + r.stderr))
            elif prints is not None and r.stdout != prints + "\n":
                failed.append("%s: printed %r, not %r" % (where, r.stdout, prints + "\n"))
        elif marker == "session":
            d = scratch(demo)
            parts = re.split(r"^\$ (.*)\n", text, flags=re.M)
            for cmd, expected in zip(parts[1::2], parts[2::2]):
                r = subprocess.run(["bash", "-c", cmd], cwd=d, env=env, capture_output=True,
                                   text=True)
                if r.returncode != 0 or r.stdout != expected or r.stderr:
                    failed.append("%s: '%s' printed %r (status %d, %r), not %r"
                                  % (where, cmd, r.stdout, r.returncode, r.stderr, expected))
            shutil.rmtree(d)
        elif marker == "snakefile":
            if text not in snakefile:
                failed.append("%s: the rule is not as examples/Snakefile has it" % where)
    for kind in ("run", "run: python", "run: snakemake", "session", "setup", "snakefile"):
        if kind not in kinds:
            failed.append("README.md has no block marked %s" % kind)
    shutil.rmtree(os.path.dirname(demo))
    for f in failed:
        print(f)
    if not failed:
        print("readme examples: every command the README shows runs as it says")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
