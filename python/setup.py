"""The wfmerge wheel: the Python module and the static program inside it,
for one platform. Built by packaging/wheel.sh (make wheel), which puts the
program at wfmerge/_bin/wfmerge and names the version and the platform tag:

    WFMERGE_VERSION=0.8.0 WFMERGE_WHEEL_PLATFORM=manylinux_2_17_x86_64 \\
        python3 setup.py bdist_wheel
"""
import os

from setuptools import setup
from wheel.bdist_wheel import bdist_wheel


class PlatformWheel(bdist_wheel):
    """A wheel for one processor and any Linux: the program inside is static,
    and the module runs on any Python 3."""

    def finalize_options(self):
        super().finalize_options()
        self.root_is_pure = False

    def get_tag(self):
        return "py3", "none", os.environ["WFMERGE_WHEEL_PLATFORM"]


setup(
    name="wfmerge",
    version=os.environ.get("WFMERGE_VERSION", "0"),
    description="Join per-block Wannier-function files into one file covering all blocks",
    long_description=open(os.path.join(os.path.dirname(__file__), "README.md")).read()
    if os.path.exists(os.path.join(os.path.dirname(__file__), "README.md")) else "",
    long_description_content_type="text/markdown",
    license="MIT",
    python_requires=">=3.9",
    packages=["wfmerge"],
    package_data={"wfmerge": ["py.typed", "_bin/wfmerge"]},
    entry_points={"console_scripts": ["wfmerge = wfmerge._cli:main"]},
    cmdclass={"bdist_wheel": PlatformWheel},
    zip_safe=False,
)
