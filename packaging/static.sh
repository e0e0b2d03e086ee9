#!/usr/bin/env bash
# make static [ARCH=aarch64]: a fully static binary for any Linux on the
# processor ARCH (this machine's by default; aarch64 is cross-built with
# Debian's g++-aarch64-linux-gnu), stripped, packed with the manual page,
# the completions, the README with the reference of its messages and its
# output (docs/), the licence and the third-party notices as
# wfmerge-VERSION-linux-ARCH.tar.gz in the project's root.
#
# The tarball is the same bytes on every rebuild of one source: its entries
# are sorted, owned by 0, dated SOURCE_DATE_EPOCH (by default the commit's
# time, or outside git the time of CMakeLists.txt, which an unpacked source
# tarball gives the commit's), and gzip writes no name or time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
version=$1
arch=${2:-$(uname -m)}
native=$(uname -m)
options=()
case "$arch" in
  "$native")
    build=$root/build/static
    strip=strip
    ;;
  aarch64)
    build=$root/build/static-$arch
    strip=aarch64-linux-gnu-strip
    command -v aarch64-linux-gnu-g++ >/dev/null || {
      echo "make static ARCH=aarch64: the cross compiler aarch64-linux-gnu-g++ is missing" \
        "(apt-get install g++-aarch64-linux-gnu)"
      exit 1
    }
    # The JSON headers (architecture-free) alone, not the machine's whole
    # include folder, which is for another processor.
    json=${JSON_HEADERS:-/usr/include/nlohmann}
    test -f "$json/json.hpp" || {
      echo "make static ARCH=aarch64: no nlohmann/json headers in $json (apt-get install" \
        "nlohmann-json3-dev, or name their folder in JSON_HEADERS)"
      exit 1
    }
    mkdir -p "$build/json-include"
    ln -sfn "$json" "$build/json-include/nlohmann"
    options=(--toolchain "$root/cmake/aarch64-linux-gnu.cmake" "-DWFMERGE_JSON_INCLUDE=$build/json-include")
    ;;
  *)
    echo "make static: ARCH is $native (this machine) or aarch64, not $arch"
    exit 1
    ;;
esac
mkdir -p "$build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DWFMERGE_STATIC=ON -DWFMERGE_WERROR=ON "${options[@]}" >/dev/null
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

# What the notices name: the versions of the packages the program was
# linked from, where dpkg knows them.
package_version() {
  dpkg-query -W -f='${Version}' "$1" 2>/dev/null || echo "(version unknown)"
}
compiler=$(sed -n 's/^set(CMAKE_CXX_COMPILER "\(.*\)")$/\1/p' "$build"/CMakeFiles/*/CMakeCXXCompiler.cmake |
  head -n 1)
gcc_version=$("$compiler" -dumpfullversion)
gcc_major=${gcc_version%%.*}
if [ "$arch" = "$native" ]; then
  libc_package=libc6-dev stdcxx_package=libstdc++-$gcc_major-dev
else
  libc_package=libc6-dev-arm64-cross stdcxx_package=libstdc++-$gcc_major-dev-arm64-cross
fi
notices() {
  sed -e "s|@VERSION@|$version|g" -e "s|@ARCH@|$arch|g" \
    -e "s|@COMPILER@|$(basename "$compiler") $gcc_version|g" \
    -e "s|@JSON_VERSION@|$(package_version nlohmann-json3-dev)|g" \
    -e "s|@LIBC_VERSION@|$(package_version "$libc_package")|g" -e "s|@LIBC_PACKAGE@|$libc_package|g" \
    -e "s|@GCC_VERSION@|$gcc_version|g" -e "s|@STDCXX_PACKAGE@|$stdcxx_package|g" \
    -e "s|@STDCXX_VERSION@|$(package_version "$stdcxx_package")|g" \
    "$root/packaging/notices/THIRD-PARTY-NOTICES.in"
  printf '\nThe GNU Lesser General Public License, version 2.1\n'
  printf -- '---------------------------------------------------\n\n'
  cat "$root/packaging/notices/LGPL-2.1"
  printf '\nThe GCC Runtime Library Exception, version 3.1\n'
  printf -- '----------------------------------------------\n\n'
  cat "$root/packaging/notices/GCC-RUNTIME-LIBRARY-EXCEPTION-3.1"
}

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct)
  else
    SOURCE_DATE_EPOCH=$(stat -c %Y "$root/CMakeLists.txt")
  fi
fi
name=wfmerge-$version-linux-$arch
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/$name/docs"
# Without its symbols: a user runs it, and a debugger has the build's own.
"$strip" --strip-all -o "$stage/$name/wfmerge" "$build/wfmerge"
chmod 755 "$stage/$name/wfmerge"
install -m 644 "$root/man/wfmerge.1" "$root/README.md" "$root/LICENSE" "$stage/$name/"
install -m 644 "$root/docs/MESSAGES.md" "$root/docs/OUTPUT.md" "$root/docs/summary.schema.json" \
  "$stage/$name/docs/"
install -m 644 "$root/completion/wfmerge.bash" "$stage/$name/wfmerge.bash-completion"
install -m 644 "$root/completion/_wfmerge" "$root/completion/wfmerge.fish" "$stage/$name/"
notices >"$stage/$name/THIRD-PARTY-NOTICES"
chmod 644 "$stage/$name/THIRD-PARTY-NOTICES"
chmod 755 "$stage/$name" "$stage/$name/docs"
tar --sort=name --format=gnu --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner \
  -cf - -C "$stage" "$name" | gzip -n -9 >"$root/$name.tar.gz"
echo "$root/$name.tar.gz"
