#!/usr/bin/env bash
# packaging/version.sh in a repository of its own: the release number at
# the commit that set it, NUMBER+N.gHASH after it, the number again once a
# commit sets another, and a tarball's .version above all.
#   bash tests/version_test.sh
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir packaging
cp "$here/packaging/version.sh" packaging/
git init -q
commit() { git -c user.email=t@t -c user.name=t commit -qam "$1"; }
failed=0
expect() {
  local got
  got=$(bash packaging/version.sh "${@:2}")
  if [ "$got" != "$1" ]; then
    echo "version.sh ${*:2}: '$got', expected '$1'"
    failed=1
  fi
}
printf 'project(wfmerge VERSION 0.7.0 LANGUAGES CXX)\n' >CMakeLists.txt
echo a >other
git add -A
commit "0.7.0"
expect 0.7.0
expect 0.7.0 --full
echo b >>other
commit "a change"
echo c >>other
commit "another"
expect 0.7.0
expect "0.7.0+2.g$(git rev-parse --short=7 HEAD)" --full
sed -i 's/0.7.0/0.8.0/' CMakeLists.txt
commit "0.8.0"
expect 0.8.0 --full
echo d >>CMakeLists.txt  # a change beside the number's line does not count as setting it
commit "a build change"
expect "0.8.0+1.g$(git rev-parse --short=7 HEAD)" --full
echo "0.8.0+9.gabcdef0" >.version
expect 0.8.0+9.gabcdef0 --full
rm -rf .git .version
expect 0.8.0 --full  # no history: the number
[ $failed = 0 ] && echo "version: every stamp as expected"
exit $failed
