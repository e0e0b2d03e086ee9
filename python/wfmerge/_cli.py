"""The ``wfmerge`` command of a wheel: the program inside the package, run
in this process's place."""
import os
import sys

from ._api import _BUNDLED


def main() -> None:
    if not os.access(_BUNDLED, os.X_OK):
        sys.stderr.write("wfmerge: this installation holds no program (%s)\n" % _BUNDLED)
        sys.exit(127)
    os.execv(_BUNDLED, [_BUNDLED] + sys.argv[1:])
