# Spack recipe for wfmerge: a CMakePackage built the plain way (tests off,
# a release build), needing a C++20 compiler, CMake and nlohmann-json.
#
# The project publishes source tarballs made by `make dist` (the same bytes
# for a commit); a site that keeps one adds its place and checksum with
# `version("0.8.0", url=..., sha256=...)`. From a checkout or an unpacked
# tarball no download is needed: put this file in a repository of recipes
# and build the source where it stands, in an environment:
#
#   spack repo create ~/spack-repo local
#   mkdir -p ~/spack-repo/packages/wfmerge
#   cp packaging/spack/package.py ~/spack-repo/packages/wfmerge/
#   spack repo add ~/spack-repo
#   spack env create -d wfmerge-env && spack env activate wfmerge-env
#   spack add wfmerge@0.8.0 && spack develop --path "$PWD" wfmerge@0.8.0
#   spack install
#
# Options of `spack install`: `+lto`/`~lto` (whole-program optimisation,
# on by default), and the usual `build_type=`.
from spack.package import *


class Wfmerge(CMakePackage):
    """Joins the per-block Wannier-function files of a calculation whose
    bands were handled in several groups into one file covering all blocks:
    unitary and disentanglement matrices, centres, real-space Hamiltonians,
    their minimal-distance shifts, or a whole block set at once."""

    license("MIT")

    version("0.8.0")
    version("0.7.0")

    variant("lto", default=True, description="Whole-program optimisation of the release build")

    depends_on("cmake@3.13:", type="build")
    depends_on("nlohmann-json@3.2:", type="build")

    def cmake_args(self):
        return [
            self.define("BUILD_TESTING", False),
            self.define_from_variant("WFMERGE_LTO", "lto"),
        ]
