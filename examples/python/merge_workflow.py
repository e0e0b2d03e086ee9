#!/usr/bin/env python3
"""The last step of a block-by-block workflow: merge what its runs left.

A workflow that handled the bands in blocks leaves one directory per block
(occ_1/, occ_2/, ...), each holding the Wannier-function files of its run.
This step merges every kind of them at once with mode all, refused where a
file would be out of step with the others (a stale file of an earlier run),
and returns what a workflow engine keeps of it: an AiiDA calculation
function would wrap the dictionary in a Dict node, a Snakemake rule or an
in-house driver write it beside the merged files.

    python3 merge_workflow.py WORKDIR     (prints the dictionary as JSON)
"""
import json
import pathlib
import sys

import wfmerge


def block_number(path):
    """occ_10 after occ_9: the number after the last underscore."""
    return int(path.name.rsplit("_", 1)[-1])


def merge_blocks(workdir, output="merged/wann"):
    """Merges the blocks occ_N/ of `workdir` into `workdir`/`output`_*;
    returns the merged files, their functions and the program's version.
    Raises wfmerge.Refused or wfmerge.MergeError where the blocks do not
    merge, with the report that names the file."""
    work = pathlib.Path(workdir)
    blocks = sorted((p for p in work.glob("occ_*") if p.is_dir()), key=block_number)
    (work / output).parent.mkdir(parents=True, exist_ok=True)
    summary = wfmerge.merge("all", [p.name for p in blocks], output=output, strict=True,
                            cwd=work)
    return {
        "version": summary.version,
        "blocks": [b.name for b in summary.blocks],
        "files": {k.kind: {"name": k.output.name, "bytes": k.output.bytes} for k in summary.kinds},
        "wfs": {k.kind: sum(b.counts.get("wfs") or b.counts.get("bands") or
                            b.counts.get("centres") or 0 for b in k.blocks)
                for k in summary.kinds},
    }


if __name__ == "__main__":
    print(json.dumps(merge_blocks(sys.argv[1]), indent=2))
