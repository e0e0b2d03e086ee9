#!/usr/bin/env bash
# make static: a fully static binary for any x86-64 Linux, packed with the
# manual page, the bash completion, the README and the licence as
# wfmerge-VERSION-linux-x86_64.tar.gz in the project's root.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
version=$1
build=$root/build/static
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DWFMERGE_STATIC=ON -DWFMERGE_WERROR=ON >/dev/null
# A static glibc binary must not ask for name look-ups: the linker warns of
# any such call, and that warning fails the build.
if ! cmake --build "$build" --target wfmerge -j "$(nproc)" >"$build/link.log" 2>&1; then
  # The compiler's or the linker's own words, where a failed link put them.
  grep -E "error|undefined reference|cannot find|warning" "$build/link.log" | tail -n 20 ||
    tail -n 20 "$build/link.log"
  echo "make static: the build failed; the whole log is $build/link.log"
  exit 1
fi
if grep -q "statically linked applications requires at runtime" "$build/link.log"; then
  grep "statically linked" "$build/link.log"
  exit 1
fi
name=wfmerge-$version-linux-x86_64
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/$name"
cp "$build/wfmerge" "$root/man/wfmerge.1" "$root/README.md" "$root/LICENSE" "$stage/$name/"
cp "$root/completion/wfmerge.bash" "$stage/$name/wfmerge.bash-completion"
tar -czf "$root/$name.tar.gz" -C "$stage" "$name"
echo "$root/$name.tar.gz"
