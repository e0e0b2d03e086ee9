"""CITATION.cff is a valid Citation File Format 1.2.0 file for this version.

Parsed with PyYAML where it is installed, else with the subset of YAML the
file uses (keys, quoted or plain scalars, lists of scalars or of maps, a
folded block); either way the same checks.
"""
import re
import sys


def parse_subset(text):
    doc, key, items = {}, None, None
    lines = text.splitlines()
    i = 0
    while i < len(lines):
        line = lines[i]
        i += 1
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        m = re.match(r"^([A-Za-z-]+):\s*(.*)$", line)
        if m:
            key, value = m.group(1), m.group(2)
            if value == ">-":
                block = []
                while i < len(lines) and lines[i].startswith("  "):
                    block.append(lines[i].strip())
                    i += 1
                doc[key] = " ".join(block)
            elif value == "":
                doc[key] = items = []
            else:
                doc[key] = value.strip('"')
            continue
        m = re.match(r"^  - (?:([A-Za-z-]+):\s*)?(.*)$", line)
        if not m or items is None:
            raise SystemExit("not understood: %r" % line)
        if m.group(1):
            items.append({m.group(1): m.group(2).strip('"')})
        else:
            items.append(m.group(2).strip('"'))
    return doc


def main(path, version):
    text = open(path, encoding="utf-8").read()
    try:
        import yaml
        doc = yaml.safe_load(text)
    except ImportError:
        doc = parse_subset(text)
    problems = []
    if str(doc.get("cff-version")) != "1.2.0":
        problems.append("cff-version is not 1.2.0")
    for key in ("message", "title", "authors", "version"):
        if not doc.get(key):
            problems.append("no %s" % key)
    for a in doc.get("authors") or []:
        if not isinstance(a, dict) or not (a.get("name") or a.get("family-names")):
            problems.append("an author without a name: %r" % a)
    if str(doc.get("version")) != version:
        problems.append("version %s, where the project is %s" % (doc.get("version"), version))
    if not re.fullmatch(r"\d{4}-\d{2}-\d{2}", str(doc.get("date-released", ""))):
        problems.append("date-released is not YYYY-MM-DD")
    if problems:
        print("CITATION.cff: " + "; ".join(problems))
        return 1
    print("CITATION.cff: valid for version " + version)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
