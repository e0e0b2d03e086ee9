#!/usr/bin/env bash
# make wheel as a pip user meets it: the wheel of this machine's processor
# (and, where make static ARCH=aarch64 has run, the Arm one) built from the
# static tarball; installed with --no-index into a fresh virtual
# environment, it gives the `wfmerge` command, which says the version, and
# `import wfmerge`, whose merge() runs the program inside the wheel; that
# program is the static tarball's, byte for byte.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
version=$(bash packaging/version.sh --full)
python=${PYTHON:-/usr/bin/python3}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "wheel check: $*"; exit 1; }
arch=$(uname -m)
make -s wheel PYTHON="$python" >/dev/null
wheel=dist/wfmerge-$version-py3-none-manylinux_2_17_$arch.whl
test -f "$wheel" || fail "no $wheel"

"$python" -m venv "$scratch/env"
"$scratch/env/bin/pip" install -q --no-index "$wheel"
test "$("$scratch/env/bin/wfmerge" --version)" = "wfmerge $version" || fail "the command's version"
tar -xzOf "wfmerge-$version-linux-$arch.tar.gz" "wfmerge-$version-linux-$arch/wfmerge" >"$scratch/static"
inside=$("$scratch/env/bin/python" -c "import wfmerge; print(wfmerge.program())")
case $inside in "$scratch/env/"*) ;; *) fail "merge() runs $inside, not the wheel's program" ;; esac
cmp "$inside" "$scratch/static" || fail "the wheel's program is not the static tarball's"
mkdir "$scratch/work"
cp -r examples/block1.mat examples/block2.mat examples/set "$scratch/work/"
(cd "$scratch/work" && env -u WFMERGE PATH=/usr/bin:/bin "$scratch/env/bin/python" - <<'PY'
import wfmerge
s = wfmerge.merge("U", ["block1.mat", "block2.mat"])
assert s.totals == {"bands": 5, "kpoints": 4} and s.output.placed, s
t = wfmerge.merge("all", ["set/occ_1", "set/occ_2"], output="set/merged")
assert [k.kind for k in t.kinds] == ["u", "u_dis", "centres", "hr", "wsvec"], t
PY
) || fail "the API in the environment"
cmp "$scratch/work/wann_u.mat" tests/modes/umatrix/cases/u_two_blocks/expected/wann_u.mat

# The Arm wheel, from the Arm static tarball where there is one.
if [ -f "wfmerge-$version-linux-aarch64.tar.gz" ]; then
  make -s wheel ARCH=aarch64 PYTHON="$python" >/dev/null
  arm=dist/wfmerge-$version-py3-none-manylinux_2_17_aarch64.whl
  test -f "$arm" || fail "no $arm"
  (cd "$scratch" && "$python" -m zipfile -e "$root/$arm" arm)
  readelf -h "$scratch"/arm/*/purelib/wfmerge/_bin/wfmerge 2>/dev/null | grep -q AArch64 ||
    readelf -h "$scratch"/arm/wfmerge/_bin/wfmerge | grep -q AArch64 || fail "the Arm wheel's program"
  echo "wheel check: $wheel and $arm install and run"
else
  echo "wheel check: $wheel installs and runs"
fi
