#!/usr/bin/env bash
# make static ARCH=<arch>, checked as its users meet it:
#   - the tarball's binary is static, stripped and built for <arch>;
#   - the tarball holds it with its papers, the third-party notices and
#     the reference of the messages among them;
#   - a rebuild from nothing gives a tarball of the same bytes (checked for
#     this machine's architecture);
#   - the end-to-end suite passes on the binary, each case on both paths
#     (under qemu-user where <arch> is not this machine's).
# Needs the release build's end-to-end suite (make release).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
arch=$1
version=$(bash "$root/packaging/version.sh" --full)
name=wfmerge-$version-linux-$arch
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "static check ($arch): $*"; exit 1; }
# make static, its words shown only where it fails.
make_static() {
  make -s static ARCH="$arch" >"$scratch/make.log" 2>&1 || {
    tail -n 30 "$scratch/make.log"
    fail "make static failed"
  }
}
if [ "$arch" = "$(uname -m)" ]; then build=build/static; else build=build/static-$arch; fi

rm -rf "$build"
make_static
cp "$name.tar.gz" "$scratch/first.tar.gz"
# The binary as a user unpacks it.
tar -xzf "$name.tar.gz" -C "$scratch"
program=$scratch/$name/wfmerge
# The end-to-end suite runs it as another user too.
chmod 755 "$scratch"
if readelf -S "$program" | grep -q '\.symtab'; then fail "the binary is not stripped"; fi
readelf -h "$program" | grep -q "Machine:.*$(case $arch in aarch64) echo AArch64 ;; x86_64) echo X86-64 ;; esac)" ||
  fail "the binary is not built for $arch"
if readelf -l "$program" | grep -q INTERP; then fail "the binary is dynamic"; fi

tar -tzf "$name.tar.gz" | sort >"$scratch/entries"
for f in wfmerge wfmerge.1 README.md LICENSE THIRD-PARTY-NOTICES wfmerge.bash-completion _wfmerge wfmerge.fish \
  docs/MESSAGES.md docs/OUTPUT.md; do
  grep -qx "$name/$f" "$scratch/entries" || fail "the tarball lacks $f"
done
notices=$(tar -xzOf "$name.tar.gz" "$name/THIRD-PARTY-NOTICES")
for part in "nlohmann/json" "GNU C Library" "libstdc++" "GNU LESSER GENERAL PUBLIC LICENSE" \
  "GCC RUNTIME LIBRARY EXCEPTION" "for linux-$arch"; do
  grep -qF "$part" <<<"$notices" || fail "the notices lack \"$part\""
done
if grep -q "@[A-Z_]*@" <<<"$notices"; then fail "the notices keep a placeholder"; fi

# Rebuilt from nothing on this machine's own architecture: the packing is
# the same script for every one.
if [ "$arch" = "$(uname -m)" ]; then
  rm -rf "$build"
  make_static
  cmp "$scratch/first.tar.gz" "$name.tar.gz" || fail "a rebuild gave a tarball of other bytes"
fi

if [ "$arch" = "$(uname -m)" ]; then
  bash tests/e2e_on.sh "$program"
else
  bash tests/e2e_on.sh "$program" "qemu-$arch"
fi
echo "static check ($arch): $name.tar.gz is static and passes the end-to-end suite"
