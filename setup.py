# SPDX-License-Identifier: MIT
"""`pip install .`: the ctypes module with the shared library built beside it.

The library is built by the project's own CMake build (Release, no tests),
and its file goes into the package as libcount_reflections.so.1, where the
module looks first after an explicit path and COUNT_REFLECTIONS_LIBRARY.
The version, here and as the module's __version__, is read from
CMakeLists.txt, the one place it is set.  Building needs setuptools and
wheel in the Python that runs pip (pip's build isolation fetches them;
with --no-build-isolation they must be installed).  The
metadata lives here rather than in pyproject.toml so that the setuptools of
Debian 12 (66) builds it offline.
"""
import os
import re
import shutil
import subprocess

from setuptools import setup
from setuptools.command.build_py import build_py
from setuptools.dist import Distribution

try:
    from setuptools.command.bdist_wheel import bdist_wheel  # setuptools 70.1 and later
except ImportError:
    try:
        from wheel.bdist_wheel import bdist_wheel  # the wheel package, before
    except ImportError:  # no wheel to build: sdist and build_py still work
        bdist_wheel = None

HERE = os.path.dirname(os.path.abspath(__file__))
SONAME = "libcount_reflections.so.1"


def project_version():
    with open(os.path.join(HERE, "CMakeLists.txt"), encoding="utf-8") as f:
        return re.search(r"project\(count_reflections VERSION ([0-9.]+)", f.read()).group(1)


class build_with_library(build_py):
    """Builds the shared library with CMake and copies it into the package."""

    def run(self):
        super().run()
        build_dir = os.path.join(os.path.abspath(self.build_lib), "..", "cmake-library")
        subprocess.check_call(["cmake", "-S", HERE, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
                               "-DBUILD_TESTING=OFF", "-DCOUNT_REFLECTIONS_BUILD_EXAMPLES=OFF",
                               "-DCOUNT_REFLECTIONS_INSTALL=OFF"])
        subprocess.check_call(["cmake", "--build", build_dir, "--target", "count_reflections"])
        package = os.path.join(self.build_lib, "count_reflections")
        shutil.copyfile(os.path.join(build_dir, SONAME), os.path.join(package, SONAME))
        # The module's __version__, from the project's one version.
        with open(os.path.join(package, "_version.py"), "w", encoding="utf-8") as f:
            f.write(f'# Generated from CMakeLists.txt by setup.py; do not edit.\nversion = "{project_version()}"\n')


class native_distribution(Distribution):
    """The package holds a native shared object: the wheel is for this
    platform only (and, as py3_wheel tags it, for any Python 3)."""

    def has_ext_modules(self):
        return True


if bdist_wheel is not None:
    class py3_wheel(bdist_wheel):
        """Tagged py3-none-PLATFORM: the module is Python 3 through ctypes, with
        no extension module, so any Python 3 can use the wheel; the shared
        object inside it ties it to this platform alone."""

        def get_tag(self):
            return "py3", "none", super().get_tag()[2]


with open(os.path.join(HERE, "README.md"), encoding="utf-8") as readme:
    long_description = readme.read()

setup(
    name="count_reflections",
    version=project_version(),
    description="Exact, reproducible count of reflections in a shoebox",
    long_description=long_description,
    long_description_content_type="text/markdown",
    license="MIT",
    package_dir={"": "python"},
    packages=["count_reflections"],
    package_data={"count_reflections": ["py.typed"]},
    python_requires=">=3.7",
    cmdclass=dict({"build_py": build_with_library}, **({"bdist_wheel": py3_wheel} if bdist_wheel else {})),
    distclass=native_distribution,
    options={"build": {"build_base": "build-python"}},
    classifiers=[
        "License :: OSI Approved :: MIT License",
        "Operating System :: POSIX :: Linux",
        "Programming Language :: Python :: 3",
    ],
)
