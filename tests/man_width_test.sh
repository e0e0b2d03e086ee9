#!/usr/bin/env bash
# The manual page, as man shows it on a terminal of 80 columns, has no line
# wider than that.
#   bash tests/man_width_test.sh MAN_PAGE
set -euo pipefail
MANWIDTH=80 MAN_KEEP_FORMATTING= LC_ALL=C.UTF-8 man -l "$1" 2>/dev/null | python3 -c '
import sys
wide = [(n, l) for n, l in enumerate(sys.stdin.read().split("\n"), 1) if len(l) > 80]
for n, l in wide:
    print("line %d has %d columns: %s" % (n, len(l), l))
sys.exit(1 if wide else 0)
'
