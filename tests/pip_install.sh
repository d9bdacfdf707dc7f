#!/bin/sh
# SPDX-License-Identifier: MIT
# `pip install .` from a copy of the source, offline, with Debian's pip and
# setuptools and --no-build-isolation, into a scratch virtual environment;
# then the module imports and counts from another directory with no
# LD_LIBRARY_PATH.  Usage: pip_install.sh SOURCE_DIR OUT_DIR
source=$1 out=$2
. "$(dirname "$0")/skip.sh"
python=/usr/bin/python3
[ -x "$python" ] || python=python3
{ "$python" -c 'import setuptools, wheel' && "$python" -m pip --version; } >/dev/null 2>&1 ||
  skip "pip, setuptools or wheel missing (apt-get install python3-pip python3-setuptools python3-wheel)"
set -e
rm -rf "$out" && copy_source "$source" "$out/src"
"$python" -m venv --system-site-packages --without-pip "$out/venv"
"$out/venv/bin/python" -m pip install --no-build-isolation --no-index --quiet "$out/src"
cd /
env -u LD_LIBRARY_PATH -u COUNT_REFLECTIONS_LIBRARY "$out/venv/bin/python" -c '
import count_reflections
print(count_reflections.shoebox_test(1, 1, 1, 1, 2, 1), count_reflections.shoebox_test(2000, 1, 1, 1, float("inf"), 1))
assert count_reflections.load() is count_reflections.load(count_reflections.BUNDLED)
'
"$out/venv/bin/python" -m count_reflections --help >/dev/null
