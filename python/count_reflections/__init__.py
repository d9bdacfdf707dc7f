# SPDX-License-Identifier: MIT
"""count_reflections from Python, through ctypes.

    import count_reflections
    count_reflections.shoebox_test(1, 1.0, 1.0, 1.0, 2.0, 1.0)   # 7

or from the command line:

    python3 -m count_reflections [--library PATH] MAX_SHELL SCALE_X SCALE_Y SCALE_Z RADIUS RADIUS_SCALE

The library is found, in this order: an explicit path (``load(path)`` or
``--library``), the COUNT_REFLECTIONS_LIBRARY environment variable, the copy
that ``pip install`` puts beside this module, then the SONAME
``libcount_reflections.so.1`` through the system's loader (the library that
a system install or the Debian package provides).
"""
import ctypes
import numbers
import os
import sys

SONAME = "libcount_reflections.so.1"
BUNDLED = os.path.join(os.path.dirname(os.path.abspath(__file__)), SONAME)
ENVIRONMENT_VARIABLE = "COUNT_REFLECTIONS_LIBRARY"
INT32_MIN, INT32_MAX = -(2**31), 2**31 - 1

_loaded = {}


def load(path=None):
    """Load the library and declare the function's C signature.

    Without argtypes and restype, ctypes would pass max_shell as a C int and
    read the result as a C int, silently truncating every count above 2^31.
    """
    path = path or os.environ.get(ENVIRONMENT_VARIABLE) or (BUNDLED if os.path.exists(BUNDLED) else SONAME)
    if path not in _loaded:
        library = ctypes.CDLL(path)
        function = library.count_reflections_shoebox_test
        function.argtypes = [ctypes.c_int32] + [ctypes.c_double] * 5
        function.restype = ctypes.c_int64
        _loaded[path] = function
    return _loaded[path]


def shoebox_test(max_shell, scale_x, scale_y, scale_z, radius, radius_scale, library=None):
    """The count for these arguments, an int from 0 to 2^63 - 1.

    max_shell must be an integer within int32; ctypes would silently wrap a
    larger one, so it is rejected with ValueError instead.
    """
    if isinstance(max_shell, bool) or not isinstance(max_shell, int):
        raise ValueError(f"max_shell must be an integer, not {max_shell!r}")
    if not INT32_MIN <= max_shell <= INT32_MAX:
        raise ValueError(f"max_shell {max_shell} is outside int32 [{INT32_MIN}, {INT32_MAX}]")
    reals = (scale_x, scale_y, scale_z, radius, radius_scale)
    for value in reals:
        if isinstance(value, bool) or not isinstance(value, numbers.Real):
            raise TypeError(f"the weights and radii must be real numbers, not {value!r}")
    return load(library)(max_shell, *(float(v) for v in reals))


USAGE = ("usage: python3 -m count_reflections [--library PATH] "
         "MAX_SHELL SCALE_X SCALE_Y SCALE_Z RADIUS RADIUS_SCALE")
HELP = USAGE + """

Prints the number of integer points (X, Y, Z) with |X| + |Y| + |Z| <= MAX_SHELL
whose odd-coordinate image lies strictly inside the ellipsoid given by the
weights SCALE_X, SCALE_Y, SCALE_Z and the radius RADIUS * RADIUS_SCALE.
Reals may be decimal, hex floats (0x1.8p+1), inf or nan.

  --library PATH  load the library from PATH (else COUNT_REFLECTIONS_LIBRARY,
                  the copy installed with this module, then the SONAME)
  -h, --help      show this help and exit
"""


def main(argv):
    if argv[:1] in (["-h"], ["--help"]):
        sys.stdout.write(HELP)
        return 0
    library = None
    if len(argv) >= 2 and argv[0] == "--library":
        library, argv = argv[1], argv[2:]
    if len(argv) != 6:
        sys.stderr.write(USAGE + "\n")
        return 2
    try:
        max_shell = int(argv[0])
        reals = [_real(v) for v in argv[1:]]
        print(shoebox_test(max_shell, *reals, library=library))
    except (ValueError, TypeError, OSError) as error:
        sys.stderr.write(f"count_reflections: {error}\n")
        return 2
    return 0


def _real(text):
    """A decimal or hex-float real, as C's strtod reads it."""
    try:
        return float(text)
    except ValueError:
        return float.fromhex(text)
