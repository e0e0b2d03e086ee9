"""The failures of a merge, as the program's exit status tells them."""
from typing import Optional

from ._summary import Summary


class MergeError(Exception):
    """A run that failed (status 2): a bad block, a file that cannot be
    written, a command line the program refuses. `report` is the program's
    last line on standard error; `summary` the run's document, where the
    program wrote one; `status` the exit status."""

    def __init__(self, report: str, summary: Optional[Summary], status: int = 2):
        super().__init__(report)
        self.report = report
        self.summary = summary
        self.status = status


class Refused(MergeError):
    """A run that `strict=True` refused (status 1): it would have warned.
    Nothing was replaced; `summary.warnings` says why."""

    def __init__(self, report: str, summary: Optional[Summary]):
        super().__init__(report, summary, 1)


class ProgramNotFound(MergeError):
    """No wfmerge program to run: none inside the package, none named by
    WFMERGE, none on the PATH."""

    def __init__(self, looked: str):
        super().__init__("wfmerge: no program to run; looked " + looked, None, 127)
