#!/usr/bin/env bash
# What reaches the users, checked as they will meet it:
#   - a plain build needs only a compiler, CMake and nlohmann-json: with the
#     test and benchmark libraries hidden it builds the program alone (Unix
#     Makefiles, no presets), and -DBUILD_TESTING=ON there stops with a reason;
#   - every current compiler builds the release binary, and the end-to-end
#     suite passes on each (the default compiler's is the plain build;
#     tests/compilers.sh the others);
#   - make deb, built from the tarball of make dist in an empty directory:
#     lintian finds no error, it holds the program, its manual page and
#     completions; the package installs, its program passes the end-to-end
#     suite, and it leaves nothing when purged (where the machine has a
#     wfmerge package of the user's, that is left alone, and the package's
#     program is checked unpacked) (tests/dist_check.sh checks that the
#     tarball holds exactly the committed files);
#   - make static: the binary is static, its tarball rebuilds to the same
#     bytes, and the end-to-end suite passes on it (tests/static_check.sh).
# Needs the release build's test programs (make test).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
version=$(bash "$root/packaging/version.sh" --full)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# The end-to-end suite runs the program as another user too: it must reach
# the plain build's.
chmod 755 "$scratch"

# Each part's name, then its time when the next begins, for the CI log.
part_started=$SECONDS
part_name=
part() {
  if [ -n "$part_name" ]; then echo "== $part_name took $((SECONDS - part_started)) s"; fi
  part_name=$1
  part_started=$SECONDS
  if [ -n "$part_name" ]; then echo "== $part_name"; fi
}

# The examples merged by `program`, compared with the end-to-end goldens.
merges_examples() {
  local program=$1 work
  work=$(mktemp -d)
  cp examples/block1.mat examples/block2.mat examples/block1.xyz examples/block2.xyz "$work"/
  (cd "$work" && "$program" U block1.mat block2.mat >/dev/null &&
    "$program" centres block1.xyz block2.xyz >/dev/null)
  cmp "$work/wann_u.mat" tests/modes/umatrix/cases/u_two_blocks/expected/wann_u.mat
  cmp "$work/wann_centres.xyz" tests/modes/centres/cases/centres_two_blocks/expected/wann_centres.xyz
  rm -rf "$work"
}

part "plain build, no test libraries"
# GoogleTest's packages and sources hidden, nothing asked of the tests: the
# configure builds the program alone.
hidden=(-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
        "-DWFMERGE_GOOGLETEST_SOURCES=$scratch/no-googletest")
cmake -S "$root" -B "$scratch/plain" -G "Unix Makefiles" --no-warn-unused-cli "${hidden[@]}" >/dev/null
cmake --build "$scratch/plain" -j "$(nproc)" >/dev/null
test ! -e "$scratch/plain/tests" || { echo "the plain build without GoogleTest has tests"; exit 1; }
# The tests asked for without GoogleTest: the configure stops and says why.
if cmake -S "$root" -B "$scratch/asked" --no-warn-unused-cli "${hidden[@]}" -DBUILD_TESTING=ON \
     >"$scratch/asked.log" 2>&1; then
  echo "-DBUILD_TESTING=ON without GoogleTest configured"; exit 1
fi
grep -q "BUILD_TESTING is ON, but GoogleTest and GoogleMock were not found" "$scratch/asked.log" || {
  cat "$scratch/asked.log"; exit 1; }
merges_examples "$scratch/plain/wfmerge"
# The plain build is the default compiler's release build: the end-to-end
# suite runs on it here, and the compiler check below leaves that compiler
# out.
bash tests/e2e_on.sh "$scratch/plain/wfmerge"
# Without a build type the plain build is a release build; a type given
# (Debian's None) is kept.
grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$scratch/plain/CMakeCache.txt" || {
  echo "the plain build is not a release build"; exit 1; }
cmake -S "$root" -B "$scratch/none" -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=None >/dev/null
grep -qx 'CMAKE_BUILD_TYPE:STRING=None' "$scratch/none/CMakeCache.txt" || {
  echo "a build type given was not kept"; exit 1; }

part "every current compiler"
SKIP_COMPILER=$(readlink -f "$(command -v c++)") bash tests/compilers.sh

part "make deb, from the tarball of make dist"
make deb >/dev/null
deb=$root/wfmerge_${version}_$(dpkg --print-architecture).deb
lintian --fail-on error "$deb"
# What the package holds, whether or not it can be installed here.
contents=$(dpkg-deb -c "$deb" | awk '{ print $NF }' | sed 's|^\./|/|')
for f in /usr/bin/wfmerge /usr/share/man/man1/wfmerge.1.gz /usr/share/bash-completion/completions/wfmerge \
         /usr/share/zsh/vendor-completions/_wfmerge /usr/share/fish/vendor_completions.d/wfmerge.fish; do
  grep -qx "$f" <<<"$contents" || { echo "the package lacks $f"; exit 1; }
done
if dpkg -s wfmerge >/dev/null 2>&1; then
  # A wfmerge package that the user installed is theirs: it is neither
  # replaced nor purged. The package's program is checked unpacked instead.
  echo "a wfmerge package is installed here: left alone; the package is checked unpacked, not installed"
  dpkg-deb -x "$deb" "$scratch/unpacked"
  merges_examples "$scratch/unpacked/usr/bin/wfmerge"
  bash tests/e2e_on.sh "$scratch/unpacked/usr/bin/wfmerge"
else
  apt-get install -y "$deb" >/dev/null
  test "$(wfmerge --version)" = "wfmerge $version"
  man -w wfmerge
  merges_examples wfmerge
  # The tarball's program, built on its own: the end-to-end suite is the
  # release build's, from the same files.
  bash tests/e2e_on.sh "$(command -v wfmerge)"
  installed=$(dpkg -L wfmerge)
  apt-get purge -y wfmerge >/dev/null
  if dpkg -s wfmerge >/dev/null 2>&1; then
    echo "wfmerge is still installed after the purge"
    exit 1
  fi
  for f in $installed; do
    if [ -e "$f" ] && [ ! -d "$f" ]; then
      echo "left after the purge: $f"
      exit 1
    fi
  done
fi

part "make static"
bash tests/static_check.sh "$(uname -m)"
part ""
echo "release check: plain build, compilers, tarball, package and static binary all pass"
