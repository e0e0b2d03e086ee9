#!/usr/bin/env bash
# The Snakefile in examples/, run by Snakemake on the example blocks with
# the program built here: every merge as the end-to-end goldens have it,
# then a bad block, whose failed job keeps its summary as a log.
#   bash tests/snakemake_example.sh PROGRAM_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
PATH="$(cd "$1" && pwd):$PATH"
export PATH
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$root"/examples/block1.mat "$root"/examples/block2.mat "$root"/examples/block1.xyz \
   "$root"/examples/block2.xyz "$root"/examples/block1_dis.mat "$root"/examples/block2_dis.mat \
   "$root"/examples/block1_hr.dat "$root"/examples/block2_hr.dat \
   "$root"/examples/block1_wsvec.dat "$root"/examples/block2_wsvec.dat "$work"/
cp -r "$root"/examples/set "$work"/
snake() { snakemake --cores 1 --quiet -s "$root/examples/Snakefile" -d "$work" "$@"; }

snake >"$work/first.log" 2>&1 || { cat "$work/first.log"; exit 1; }
cmp "$work/merged/wann_u.mat" "$root/tests/modes/umatrix/cases/u_two_blocks/expected/wann_u.mat"
cmp "$work/merged/wann_centres.xyz" "$root/tests/modes/centres/cases/centres_two_blocks/expected/wann_centres.xyz"
cmp "$work/merged/wann_u_dis.mat" "$root/tests/modes/umatrix/cases/u_dis_two_blocks/expected/wann_u_dis.mat"
cmp "$work/merged/wann_hr.dat" "$root/tests/modes/hamiltonian/cases/hr_two_blocks/expected/wann_hr.dat"
cmp "$work/merged/wann_wsvec.dat" "$root/tests/modes/wsvec/cases/wsvec_two_blocks/expected/wann_wsvec.dat"
for kind in u.mat u_dis.mat centres.xyz hr.dat wsvec.dat; do
  cmp "$work/merged/set_$kind" "$root/tests/block_set/cases/all_two_blocks/expected/wann_$kind"
done
python3 - "$work/merged/set.json" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
assert d["mode"] == "all" and d["status"] == "merged", d
assert [k["kind"] for k in d["kinds"]] == ["u", "u_dis", "centres", "hr", "wsvec"], d
assert all(k["output"]["placed"] for k in d["kinds"]), d
PY
python3 - "$work/merged/u.json" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
assert d["status"] == "merged" and d["totals"]["bands"] == 5, d
PY

# A block cut short: the rule fails, its output goes, its summary stays.
head -c 500 "$root/examples/block2.mat" >"$work/block2.mat"
if snake --forcerun merge_u >"$work/second.log" 2>&1; then
  echo "Snakemake ran a merge of a bad block without failing"
  exit 1
fi
test ! -e "$work/merged/wann_u.mat"
python3 - "$work/merged/u.json" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
assert d["status"] == "failed" and d["exit_status"] == 2, d
assert "block2.mat" in d["report"], d["report"]
PY
echo "snakemake example: merges, and a failed merge keeps its summary"
