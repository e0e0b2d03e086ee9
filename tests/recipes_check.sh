#!/usr/bin/env bash
# The recipes in packaging/spack and packaging/conda, their build commands
# run as Spack and conda-build run them, into scratch prefixes, and the
# installed program run: neither tool is needed.
#   - Spack: package.py loaded beside a stand-in for spack.package that
#     records its versions and variants and gives CMakePackage's
#     define()/define_from_variant(); its cmake_args() then go to CMake as a
#     CMakePackage's do (a release build, the install prefix), and the
#     installed program merges an example.
#   - conda: build.sh run with conda-build's variables (SRC_DIR, PREFIX,
#     CPU_COUNT), then meta.yaml's test commands in a directory holding its
#     test source_files, the prefix's bin/ first on the PATH.
# Each recipe's newest version is the project's.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
version=$(bash "$root/packaging/version.sh")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "recipes check: $*"; exit 1; }

# Spack.
mkdir -p "$scratch/stub/spack"
touch "$scratch/stub/spack/__init__.py"
cat >"$scratch/stub/spack/package.py" <<'PY'
"""Enough of spack.package for a recipe to be loaded and asked its arguments."""
VERSIONS, VARIANTS, DEPENDS = [], {}, []


def version(v, *args, **kwargs):
    VERSIONS.append(v)


def variant(name, default=None, **kwargs):
    VARIANTS[name] = default


def depends_on(dependency, **kwargs):
    DEPENDS.append(dependency)


def license(*args, **kwargs):
    pass


def maintainers(*args):
    pass


class CMakePackage:
    def define(self, name, value):
        if isinstance(value, bool):
            return "-D%s:BOOL=%s" % (name, "ON" if value else "OFF")
        return "-D%s=%s" % (name, value)

    def define_from_variant(self, name, variant):
        return self.define(name, bool(VARIANTS[variant]))
PY
PYTHONPATH=$scratch/stub python3 - "$root/packaging/spack/package.py" "$version" >"$scratch/spack.args" <<'PY'
import sys, types
recipe = types.ModuleType("recipe")
with open(sys.argv[1], encoding="utf-8") as f:
    exec(compile(f.read(), sys.argv[1], "exec"), recipe.__dict__)
from spack import package
assert package.VERSIONS[0] == sys.argv[2], ("the recipe's newest version", package.VERSIONS)
assert any(d.startswith("nlohmann-json") for d in package.DEPENDS), package.DEPENDS
print("\n".join(recipe.Wfmerge().cmake_args()))
PY
grep -qx -- "-DBUILD_TESTING:BOOL=OFF" "$scratch/spack.args" || fail "the Spack recipe leaves the tests on"
mapfile -t spack_args <"$scratch/spack.args"
cmake -S "$root" -B "$scratch/spack-build" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Release \
  "-DCMAKE_INSTALL_PREFIX=$scratch/spack-prefix" "${spack_args[@]}" >/dev/null
cmake --build "$scratch/spack-build" -j "$(nproc)" >/dev/null
cmake --install "$scratch/spack-build" >/dev/null
test "$("$scratch/spack-prefix/bin/wfmerge" --version)" = "wfmerge $(bash "$root/packaging/version.sh" --full)" ||
  fail "the Spack build's version"
mkdir "$scratch/spack-work"
cp "$root"/examples/block1.mat "$root"/examples/block2.mat "$scratch/spack-work/"
(cd "$scratch/spack-work" && "$scratch/spack-prefix/bin/wfmerge" -q U block1.mat block2.mat)
cmp "$scratch/spack-work/wann_u.mat" "$root/tests/modes/umatrix/cases/u_two_blocks/expected/wann_u.mat"

# conda-build.
meta=$root/packaging/conda/meta.yaml
grep -q "^  version: \"$version\"$" "$meta" || fail "meta.yaml's version is not $version"
SRC_DIR=$root PREFIX=$scratch/conda-prefix CPU_COUNT=$(nproc) \
  bash -c "cd '$scratch' && bash '$root/packaging/conda/build.sh'" >/dev/null
mkdir "$scratch/conda-test"
sed -n '/^test:/,/^[a-z]/p' "$meta" | sed -n '/source_files:/,/commands:/p' |
  sed -n 's/^    - //p' | while read -r f; do
    mkdir -p "$scratch/conda-test/$(dirname "$f")"
    cp "$root/$f" "$scratch/conda-test/$f"
  done
sed -n '/^test:/,/^[a-z]/p' "$meta" | sed -n '/commands:/,$p' | sed -n 's/^    - //p' >"$scratch/commands"
test -s "$scratch/commands" || fail "meta.yaml has no test commands"
(cd "$scratch/conda-test" && PATH=$scratch/conda-prefix/bin:$PATH bash -e "$scratch/commands" >/dev/null) ||
  fail "meta.yaml's test commands fail"
echo "recipes check: the Spack and conda recipes build, install and merge an example"
