#!/usr/bin/env bash
# make wheel [ARCH=aarch64]: dist/wfmerge-VERSION-py3-none-manylinux_2_17_ARCH.whl,
# the Python module (python/wfmerge) with the static program of make static
# inside it, built by the system's setuptools and wheel, without network or
# build isolation. Installed, it gives `import wfmerge` and the `wfmerge`
# command. The program is the static tarball's, byte for byte.
#   bash packaging/wheel.sh VERSION ARCH
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
version=$1
arch=$2
python=${PYTHON:-python3}
"$python" -c "import setuptools, wheel" 2>/dev/null || {
  echo "make wheel: $python has no setuptools or wheel (apt-get install python3-setuptools python3-wheel)"
  exit 1
}
tarball=$root/wfmerge-$version-linux-$arch.tar.gz
test -f "$tarball" || { echo "make wheel: no $tarball (make static ARCH=$arch first)"; exit 1; }
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cp -r "$root/python/setup.py" "$root/python/wfmerge" "$stage/"
cp "$root/README.md" "$stage/"
mkdir -p "$stage/wfmerge/_bin"
tar -xzOf "$tarball" "wfmerge-$version-linux-$arch/wfmerge" >"$stage/wfmerge/_bin/wfmerge"
chmod 755 "$stage/wfmerge/_bin/wfmerge"
mkdir -p "$root/dist"
(cd "$stage" && WFMERGE_VERSION=$version WFMERGE_WHEEL_PLATFORM=manylinux_2_17_$arch \
  "$python" setup.py -q bdist_wheel -d "$root/dist" >"$stage/build.log" 2>&1) || {
  tail -n 20 "$stage/build.log"
  exit 1
}
ls "$root"/dist/wfmerge-"$version"-py3-none-manylinux_2_17_"$arch".whl
