#!/bin/sh
# SPDX-License-Identifier: MIT
# `pip install .` from a copy of the source, offline (--no-build-isolation
# --no-index), into a scratch virtual environment of each Python: the
# python3 first on PATH when it is not Debian's, and Debian's
# /usr/bin/python3.  Each environment gets setuptools and wheel, which is
# all the build needs besides cmake and a compiler: Debian's through
# --system-site-packages (python3-setuptools, python3-wheel), any other
# setuptools from its own ensurepip and wheel from Debian's wheel file
# (python3-wheel-whl).  Each builds the wheel (`pip wheel`), which must be
# tagged py3-none-PLATFORM (the module is pure Python 3 through ctypes; the
# shared object inside ties it to the platform), and installs it; with two
# Pythons, the first one's wheel installs into a third environment, of the
# second, as a wheel for any Python 3 must.  Then the module imports and
# counts from another directory with no LD_LIBRARY_PATH, and reports the
# project's version.  Usage: pip_install.sh SOURCE_DIR OUT_DIR
source=$1 out=$2
. "$(dirname "$0")/../support/skip.sh"
set -e
rm -rf "$out" && copy_source "$source" "$out/src"
version=$(sed -n 's/^project(count_reflections VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")
wheels=/usr/share/python-wheels

# A Python is named by its resolved sys.executable (pyenv's python3 is a shim).
executable() { "$1" -c 'import os, sys; print(os.path.realpath(sys.executable))' 2>/dev/null; }
debian=$(executable /usr/bin/python3 || true)
path=$(executable python3 || true)
pythons=""
[ -n "$path" ] && [ "$path" != "$debian" ] && pythons="$path"
[ -n "$debian" ] && pythons="$pythons $debian"
[ -n "$pythons" ] || skip "no python3"

# VENV WHEEL: installs the wheel, then counts from / with nothing set.
install_and_check() {
  "$1/bin/python" -m pip install --no-index --no-deps --quiet "$2"
  (cd / && env -u LD_LIBRARY_PATH -u COUNT_REFLECTIONS_LIBRARY "$1/bin/python" -c '
import importlib.metadata, sys
import count_reflections
print(count_reflections.shoebox_test(1, 1, 1, 1, 2, 1), count_reflections.shoebox_test(2000, 1, 1, 1, float("inf"), 1))
assert count_reflections.load() is count_reflections.load(count_reflections.BUNDLED)
assert count_reflections.__version__ == importlib.metadata.version("count_reflections") == sys.argv[1], \
    (count_reflections.__version__, importlib.metadata.version("count_reflections"), sys.argv[1])
import os
assert os.path.exists(os.path.join(os.path.dirname(count_reflections.__file__), "py.typed"))
' "$version")
  [ "$(cd / && "$1/bin/python" -m count_reflections 2000 1 1 1 inf 1)" = 10674672001 ]
  "$1/bin/python" -m count_reflections --help >/dev/null
}

# PYTHON VENV: a scratch environment of PYTHON with pip, setuptools and wheel.
make_venv() {
  if [ "$1" = "$debian" ]; then
    { "$1" -c 'import setuptools, wheel' && "$1" -m pip --version; } >/dev/null 2>&1 ||
      skip "pip, setuptools or wheel missing (apt-get install python3-pip python3-setuptools python3-wheel)"
    "$1" -m venv --system-site-packages --without-pip "$2" ||
      skip "venv missing (apt-get install python3-venv)"
  else
    "$1" -m venv "$2"
    # Debian's setuptools wheel is patched for Debian's Python: only wheel
    # comes from there.
    "$2/bin/python" -c "import setuptools" 2>/dev/null ||
      skip "$1's environment has no setuptools (Python 3.12 and later): nothing offline provides it"
    if ! "$2/bin/python" -c "import wheel" 2>/dev/null; then
      whl=$(ls "$wheels"/wheel-*.whl 2>/dev/null | head -n 1)
      [ -n "$whl" ] || skip "$1's environment has no wheel (apt-get install python3-wheel-whl)"
      "$2/bin/python" -m pip install --no-index --quiet "$whl"
    fi
  fi
}

n=0
for python in $pythons; do
  n=$((n + 1))
  venv=$out/venv$n
  echo "== $python"
  make_venv "$python" "$venv"
  "$venv/bin/python" -m pip wheel --no-build-isolation --no-index --no-deps --quiet -w "$out/wheels$n" "$out/src"
  wheel=$(ls "$out/wheels$n"/*.whl)
  case $(basename "$wheel") in
    "count_reflections-$version-py3-none-linux_"*.whl) echo "built $(basename "$wheel")" ;;
    *) echo "FAIL: the wheel is $(basename "$wheel"), not count_reflections-$version-py3-none-linux_*.whl" >&2
       exit 1 ;;
  esac
  install_and_check "$venv" "$wheel"
  [ "$n" -gt 1 ] || first_wheel=$wheel
  last=$python
done
if [ "$n" -ge 2 ]; then
  echo "== $(basename "$first_wheel") into another environment of $last"
  make_venv "$last" "$out/venv-other"
  install_and_check "$out/venv-other" "$first_wheel"
fi
echo "pip install works from $n Pythons"
