"""Run wfmerge from Python: merge block files and get the run's summary.

    import wfmerge
    summary = wfmerge.merge("U", ["block1.mat", "block2.mat"], strict=True)
    print(summary.totals["bands"], summary.output.name, summary.output.bytes)

`merge` runs the wfmerge program with ``--summary -`` and returns the
document it writes as a `Summary`, a frozen dataclass. A run that the
program refuses under ``strict=True`` raises `Refused`; any other failure
(a bad block, a file that cannot be written) raises `MergeError`; both hold
the program's report line and the summary, so that a caller can tell one
from the other without reading text. `program()` names the binary that is
run: the one inside this package (the wheel's), else the one that the
WFMERGE environment variable names, else ``wfmerge`` on the PATH.

Nothing is kept between calls.
"""
from ._api import merge, program
from ._summary import Block, Kind, Output, Summary, Warning
from ._errors import MergeError, ProgramNotFound, Refused

__all__ = ["merge", "program", "Summary", "Block", "Kind", "Output", "Warning", "MergeError",
           "Refused", "ProgramNotFound"]
