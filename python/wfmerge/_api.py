"""merge() and program(): the program run with --summary -, its document
made a Summary."""
import json
import os
import shutil
import subprocess
from typing import Optional, Sequence, Union

from ._errors import MergeError, ProgramNotFound, Refused
from ._summary import Summary, from_document

PathLike = Union[str, "os.PathLike[str]"]

_BUNDLED = os.path.join(os.path.dirname(os.path.abspath(__file__)), "_bin", "wfmerge")


def program() -> str:
    """The wfmerge program that merge() runs: the one inside this package
    (a wheel's), else the one that the WFMERGE environment variable names,
    else ``wfmerge`` on the PATH. Raises ProgramNotFound where there is none."""
    if os.access(_BUNDLED, os.X_OK):
        return _BUNDLED
    named = os.environ.get("WFMERGE")
    if named:
        if os.access(named, os.X_OK) and not os.path.isdir(named):
            return named
        raise ProgramNotFound("at WFMERGE=%s, which is not a program" % named)
    found = shutil.which("wfmerge")
    if found is None:
        raise ProgramNotFound("inside the package, at WFMERGE (unset) and on the PATH")
    return found


def merge(mode: str, blocks: Sequence[PathLike], *, output: Optional[PathLike] = None,
          strict: bool = False, sync: bool = False, cwd: Optional[PathLike] = None) -> Summary:
    """Merges `blocks` (in block order) with `mode` ("U", "U_dis", "centres",
    "hr", "wsvec", or "all" for block sets, whose blocks are directories or
    prefixes) into the mode's merged file in `cwd` (the current directory by
    default), or `output`. `strict` refuses the run where it would warn;
    `sync` has the merged file reach the disk before the run ends.

    Returns the run's Summary; raises Refused (status 1) or MergeError
    (status 2), each with the report line and the summary."""
    args = [program(), "--summary", "-"]
    if strict:
        args.append("--strict")
    if sync:
        args.append("--sync")
    if output is not None:
        args += ["--output", os.fspath(output)]
    args += [mode, "--"] + [os.fspath(b) for b in blocks]
    run = subprocess.run(args, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    err = run.stderr.decode("utf-8", "replace")
    lines = [line for line in err.splitlines() if line]
    summary = None
    try:
        summary = from_document(json.loads(run.stdout.decode("utf-8", "replace")))
    except (ValueError, KeyError, TypeError):
        pass  # no document: the program wrote none, or another program ran
    report = summary.report if summary is not None and summary.report else (
        lines[-1] if lines else "wfmerge ended with status %d" % run.returncode)
    if run.returncode == 0 and summary is not None:
        return summary
    if run.returncode == 1:
        raise Refused(report, summary)
    raise MergeError(report, summary, run.returncode)
