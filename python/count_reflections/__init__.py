# SPDX-License-Identifier: MIT
"""count_reflections from Python, through ctypes.

    import count_reflections
    count_reflections.shoebox_test(1, 1.0, 1.0, 1.0, 2.0, 1.0)   # 7
    count_reflections.work_bound(4000, 1, 1, 1, 2222, 1)         # its kernels' units, at most

or from the command line:

    python3 -m count_reflections [--library PATH] [--] [MAX_SHELL SCALE_X SCALE_Y SCALE_Z RADIUS RADIUS_SCALE]

shoebox_test(max_shell, scale_x, scale_y, scale_z, radius, radius_scale)
counts the integer points (X, Y, Z) of the octahedron
|X| + |Y| + |Z| <= max_shell whose odd coordinates (u = 2*ceil(U/2) - 1 on
each axis) lie strictly inside the ellipsoid

    ((sx2 * x) * x + (sy2 * y) * y) + (sz2 * z) * z  <  r * r

with sx2 = scale_x * scale_x (likewise y and z) and r = radius *
radius_scale, every operation an IEEE double operation in that order, with
no fused multiply-add.  load() gives the same function bound to one copy of
the library, with the same checks.

The library is found, in this order: an explicit path (``load(library)``,
``library=`` or ``--library``), the COUNT_REFLECTIONS_LIBRARY environment
variable (when not empty), the copy that ``pip install`` puts beside this
module, then the SONAME ``libcount_reflections.so.1`` through the system's
loader (the library that a system install or the Debian package provides).
"""
from __future__ import annotations

import ctypes
import errno
import math
import numbers
import operator
import os
import re
import sys
from typing import Callable, Dict, List, Optional, Sequence, Tuple, Union

__all__ = ["shoebox_test", "work_bound", "load", "LibraryError", "main", "__version__"]

SONAME = "libcount_reflections.so.1"
BUNDLED = os.path.join(os.path.dirname(os.path.abspath(__file__)), SONAME)
ENVIRONMENT_VARIABLE = "COUNT_REFLECTIONS_LIBRARY"
SYMBOL = "count_reflections_shoebox_test"
INT32_MIN, INT32_MAX = -(2**31), 2**31 - 1


def _project_version() -> str:
    """The project's version: generated beside this file by an install, or
    read from the source tree's CMakeLists.txt (the one place it is set)."""
    try:
        from count_reflections._version import version  # type: ignore[import]
        return str(version)
    except ImportError:
        pass
    here = os.path.dirname(os.path.abspath(__file__))
    try:
        with open(os.path.join(here, "..", "..", "CMakeLists.txt"), encoding="utf-8") as f:
            found = re.search(r"project\(count_reflections VERSION ([0-9.]+)", f.read())
    except OSError:
        found = None
    return found.group(1) if found else "unknown"


__version__ = _project_version()

Path = Union[str, "os.PathLike[str]"]
Real = Union[float, int, numbers.Real]
CountFunction = Callable[[int, Real, Real, Real, Real, Real], int]
REAL_NAMES = ("scale_x", "scale_y", "scale_z", "radius", "radius_scale")


class LibraryError(OSError):
    """The library cannot be loaded, or it has no count_reflections_shoebox_test."""


class _BeyondDoubleRange(ValueError, OverflowError):
    """A real beyond double range: a ValueError, and the OverflowError that float() raises."""


def _arguments(max_shell: object, reals: Sequence[object]) -> Tuple[int, List[float]]:
    """The arguments as the C function takes them, or TypeError or ValueError
    for what it cannot take exactly (ctypes would wrap an int silently)."""
    if isinstance(max_shell, bool):
        raise TypeError("max_shell must be an integer, not bool")
    try:
        shell = operator.index(max_shell)  # type: ignore[arg-type]
    except TypeError:
        raise TypeError(f"max_shell must be an integer, not {type(max_shell).__name__}") from None
    if not INT32_MIN <= shell <= INT32_MAX:
        raise ValueError(f"max_shell {shell} is outside int32 [{INT32_MIN}, {INT32_MAX}]")
    converted = []
    for name, value in zip(REAL_NAMES, reals):
        if isinstance(value, bool) or not isinstance(value, numbers.Real):
            raise TypeError(f"{name} must be a real number, not {type(value).__name__}")
        try:
            converted.append(float(value))
        except OverflowError:
            raise _BeyondDoubleRange(f"{name}: a {type(value).__name__} beyond double range") from None
    return shell, converted


_raw: Dict[str, Callable[..., int]] = {}
_loaded: Dict[str, CountFunction] = {}


def _library_path(library: Optional[Path]) -> str:
    if library is None:
        return os.environ.get(ENVIRONMENT_VARIABLE) or (BUNDLED if os.path.exists(BUNDLED) else SONAME)
    if not isinstance(library, (str, os.PathLike)):
        raise TypeError(f"the library path must be a str or os.PathLike, not {type(library).__name__}")
    path = os.fspath(library)
    if not isinstance(path, str):
        raise TypeError(f"the library path must be a str or os.PathLike, not {type(path).__name__}")
    if path == "":
        raise LibraryError("the library path is empty")
    return path


def _function(library: Optional[Path]) -> Callable[..., int]:
    """The C function of the library, with its signature declared.

    Without argtypes, ctypes refuses a float argument (ArgumentError) and
    passes an int as a C int; without restype it reads the result as a C
    int, truncating every count above 2^31.  Even with them, ctypes wraps an
    int outside int32: only the checks of _arguments stand in front of it.
    """
    path = _library_path(library)
    if path not in _raw:
        try:
            handle = ctypes.CDLL(path)
        except (OSError, ValueError) as error:  # ValueError: a NUL in the path
            raise LibraryError(f"cannot load {path}: {error}") from None
        try:
            function = getattr(handle, SYMBOL)
        except AttributeError:
            raise LibraryError(f"{path} has no symbol {SYMBOL}") from None
        function.argtypes = [ctypes.c_int32] + [ctypes.c_double] * 5
        function.restype = ctypes.c_int64
        _raw[path] = function
    return _raw[path]


def load(library: Optional[Path] = None, *, path: Optional[Path] = None) -> CountFunction:
    """shoebox_test bound to one copy of the library: a function of the six
    arguments, with shoebox_test's checks, the same object for the same path.

    library is the path (path= is its name in 1.0); None looks in the
    module's order: COUNT_REFLECTIONS_LIBRARY, the bundled copy, the SONAME.
    Raises LibraryError (an OSError) when the library cannot be loaded, lacks
    the symbol, or the path is empty, and TypeError for a path that is not a
    str or os.PathLike.
    """
    if path is not None:
        if library is not None:
            raise TypeError("load() takes library or path, not both")
        library = path
    key = _library_path(library)
    if key not in _loaded:
        function = _function(key)

        def count(max_shell: int, scale_x: Real, scale_y: Real, scale_z: Real,
                  radius: Real, radius_scale: Real) -> int:
            shell, reals = _arguments(max_shell, (scale_x, scale_y, scale_z, radius, radius_scale))
            return int(function(shell, *reals))

        count.__name__ = count.__qualname__ = "shoebox_test"
        count.__doc__ = f"shoebox_test of {key} (see count_reflections.shoebox_test)."
        _loaded[key] = count
    return _loaded[key]


def shoebox_test(max_shell: int, scale_x: Real, scale_y: Real, scale_z: Real,
                 radius: Real, radius_scale: Real, *, library: Optional[Path] = None) -> int:
    """The number of integer points (X, Y, Z) with |X| + |Y| + |Z| <= max_shell
    whose odd coordinates lie strictly inside the ellipsoid: an int from 0
    to 2^63 - 1.

    Each coordinate U maps to the odd u = 2*ceil(U/2) - 1 (0 and -1 to -1, 1
    and 2 to 1), and a point counts when

        ((sx2 * x) * x + (sy2 * y) * y) + (sz2 * z) * z  <  r * r

    with sx2 = scale_x * scale_x (likewise y and z) and r = radius *
    radius_scale, in IEEE double arithmetic in that order: an ellipsoid of
    semi-axes |r / scale_x|, |r / scale_y|, |r / scale_z| in odd units.  A
    negative max_shell or a NaN gives 0; a count beyond 2^63 - 1 gives
    2^63 - 1.  shoebox_test(1, 1, 1, 1, 2, 1) is 7.

    max_shell must be an integer (an int, or any type with __index__, but
    not a bool): another type raises TypeError, and a value outside int32
    raises ValueError (ctypes would silently wrap it).  The five reals must
    be real numbers (float, int, Fraction, ...; not bool, str or complex):
    another type raises TypeError.  Each is converted with float() (to the
    nearest double); an int or Fraction beyond double range raises
    ValueError, which is also an OverflowError as from float(); a float is
    never out of range (inf and nan are floats).  library is as for load().
    """
    shell, reals = _arguments(max_shell, (scale_x, scale_y, scale_z, radius, radius_scale))
    return int(_function(library)(shell, *reals))


def work_bound(max_shell: int, scale_x: Real, scale_y: Real, scale_z: Real,
               radius: Real, radius_scale: Real) -> float:
    """An upper bound, in O(1) and before the call, on the work units of
    shoebox_test with the same arguments: the levels and columns its kernels
    estimate (about 1.3 to 2.5 ns each).  The same computation as
    count_reflections_work_bound in count_reflections.h, which says what it
    bounds and how; 0.0 where the kernels take no part.  Takes what
    shoebox_test takes, and raises as it does."""
    n, (sx, sy, sz, rad, rs) = _arguments(max_shell, (scale_x, scale_y, scale_z, radius, radius_scale))
    largest = sys.float_info.max
    if n < 0:
        return 0.0
    half = float(n // 2)
    r = rad * rs
    t = r * r
    w = [sx * sx, sy * sy, sz * sz]
    if not t > 0.0 or not w[0] + w[1] + w[2] < t or any(math.isnan(v) for v in w):
        return 0.0
    if any(v > largest for v in w):
        return 0.0
    t = min(t, largest)
    corner = 2.0 * half + 1.0
    if (w[0] + w[1] + w[2]) * corner * corner * (1.0 + 1e-9) < t:
        return 0.0
    extent = [math.sqrt(t / v) if v > 0.0 else math.inf for v in w]
    upper = [min(e * 0.5 + 1.0, half) for e in extent]
    lower = [max(min(e * 0.5 - 2.0, half), 0.0) for e in extent]
    if all(v > 0.0 for v in w) and math.sqrt(sum(t / v for v in w) * (1.0 + 1e-9)) + 4.0 < n and \
            4.18879020478639098 * math.prod(math.sqrt(t / v) - 4.0 for v in w) > 1.05 * 9223372036854775807.0:
        return 0.0  # an ellipsoid within the octahedron whose count saturates at once
    zeros = [axis for axis in range(3) if w[axis] == 0.0]
    if len(zeros) >= 2 or (len(zeros) == 1 and (zeros[0] != 0 or upper[1] < half or upper[2] < half)):
        return 0.0
    lo, hi = min(upper), max(upper)
    two_largest = sum(upper) - lo
    if (lo + 1.0) * (hi + 1.0) < 4096.0 or two_largest < 24.0:
        return 0.0
    lead = (lo + 1.0) * (two_largest + 10.0)
    best = 0.0
    line = n + 3.0 + 4.0 + 1e-9 * n
    for row in range(3):
        if lower[row] > lo:
            continue
        x_end = min(extent[row], corner + 2.0)
        a, c = extent[(row + 1) % 3], extent[(row + 2) % 3]
        big, small = max(a, c), min(a, c)
        if big > largest:
            f = small
        else:
            ratio = small / big
            f = 2.0 * small / (1.0 + ratio + math.sqrt(1.0 + ratio * ratio))
        q = 1.0 if extent[row] > largest else 1.0 + (small / extent[row]) ** 2
        disc = line * line - q * (line * line - small * small) if small <= largest else math.nan
        if not disc > 0.0:
            near, far = x_end, x_end + 1.0
        else:
            near = min((line - math.sqrt(disc)) / q + 4.0, x_end)
            far = (line + math.sqrt(disc)) / q - 4.0
        rows = _odd_rows(1.0, near)
        total = min(math.pi * extent[row] / 8.0 + 0.5, rows)
        if far < x_end:
            tail = _odd_rows(far, x_end)
            u = 1.0 - (far - 2.0) / extent[row]
            shrink = tail if extent[row] > largest else \
                extent[row] * 0.5 * 0.9428090415820634 * u * math.sqrt(max(u, 0.0)) + 1.0
            rows += tail
            total += min(shrink, tail)
        best = max(best, total * f * 0.5 * (1.0 + 1e-9) + 16.0 * rows)
    return min(best, lead)


def _odd_rows(start: float, end: float) -> float:
    start = max(start, 1.0)
    return 0.0 if end < start else (end - start) * 0.5 + 1.0


# ---------------------------------------------------------------------------
# The command line.  Its grammar is that of examples/host.c, and both run
# against one table of cases (tests/host/command_line_cases.txt).

NAMES = ("MAX_SHELL", "SCALE_X", "SCALE_Y", "SCALE_Z", "RADIUS", "RADIUS_SCALE")
PROGRAM = "count_reflections"
_INTEGER = re.compile(r"[+-]?[0-9]+", re.ASCII)
_DECIMAL = re.compile(r"[+-]?(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)(?:[eE][+-]?[0-9]+)?", re.ASCII)
_HEX = re.compile(r"([+-]?)0[xX](?:[0-9a-fA-F]+(?:\.[0-9a-fA-F]*)?|\.[0-9a-fA-F]+)(?:[pP][+-]?[0-9]+)?",
                  re.ASCII)
_WORD = re.compile(r"[+-]?(?:inf|infinity|nan)", re.ASCII | re.IGNORECASE)

USAGE = ("usage: python3 -m count_reflections [--library PATH] [--] "
         "[MAX_SHELL SCALE_X SCALE_Y SCALE_Z RADIUS RADIUS_SCALE]")
HELP = USAGE + """

Prints the number of integer points (X, Y, Z) with |X| + |Y| + |Z| <= MAX_SHELL
whose odd-coordinate image lies strictly inside the ellipsoid given by the
weights SCALE_X, SCALE_Y, SCALE_Z and the radius RADIUS * RADIUS_SCALE.
With no numbers: 1 1 1 1 2 1, which prints 7.

MAX_SHELL is a decimal integer from -2147483648 to 2147483647. The other five
are reals: decimal (1.5e-3), hex floats (0x1.8p+1), inf, infinity or nan, each
with an optional sign; nothing else (no spaces or underscores).

  --library PATH  load the library from PATH (else COUNT_REFLECTIONS_LIBRARY,
                  the copy installed with this module, then the SONAME)
  -h, --help      show this help and exit
  --              end the options (for arguments that start with '-')
"""


class _UsageError(Exception):
    """A rejected command line (exit status 2)."""


def _quoted(text: str) -> str:
    """The argument as a message shows it: printable ASCII as itself, any
    other byte (and the quote and backslash) as \\xNN, as the host does."""
    return "'" + "".join(chr(b) if 0x20 <= b < 0x7f and b not in b"\\'" else f"\\x{b:02x}"
                         for b in os.fsencode(text)) + "'"


def _is_real(text: str) -> bool:
    return any(p.fullmatch(text) for p in (_DECIMAL, _HEX, _WORD))


def _is_option(text: str) -> bool:
    """An option starts with '-' and is no number: neither a real (-1, -inf)
    nor a '-' before a digit or a point (-1x, -.e1: malformed numbers)."""
    return (text.startswith("-") and not _is_real(text)
            and not (len(text) > 1 and (text[1] in "0123456789.")))


def _parse_real(name: str, text: str) -> float:
    """A real of the command line's grammar, correctly rounded; beyond double
    range it rounds to an infinity or zero, as IEEE 754 rounding does."""
    hex_float = _HEX.fullmatch(text)
    if hex_float:
        try:
            return float.fromhex(text)
        except OverflowError:
            return -math.inf if hex_float.group(1) == "-" else math.inf
    if _DECIMAL.fullmatch(text) or _WORD.fullmatch(text):
        return float(text)
    raise _UsageError(f"{name}: not a real number: {_quoted(text)}")


def _parse_max_shell(text: str) -> int:
    if not _INTEGER.fullmatch(text):
        raise _UsageError(f"MAX_SHELL: not a decimal integer: {_quoted(text)}")
    digits = text.lstrip("+-").lstrip("0")
    # int() of a long digit string would hit Python's conversion limit.
    if len(digits) > 10 or not INT32_MIN <= int(text) <= INT32_MAX:
        raise _UsageError(f"MAX_SHELL: outside int32 ({INT32_MIN} to {INT32_MAX}): {_quoted(text)}")
    return int(text)


def _parse_command_line(argv: Sequence[str]) -> Optional[tuple]:
    """(library, max_shell, reals) for the arguments, or None for --help."""
    library: Optional[str] = None
    numbers_given: List[str] = []
    options = True
    arguments = iter(argv)
    for arg in arguments:
        if options and _is_option(arg):
            if arg == "--":
                options = False
            elif arg in ("-h", "--help"):
                return None
            elif arg == "--library" or arg.startswith("--library="):
                if arg == "--library":
                    library = next(arguments, None)
                    if library is None:
                        raise _UsageError("--library needs a path")
                else:
                    library = arg[len("--library="):]
                if library == "":
                    raise _UsageError("--library: the path is empty")
            else:
                raise _UsageError(f"unknown option {_quoted(arg)} (see --help)")
        else:
            numbers_given.append(arg)
    if len(numbers_given) not in (0, 6):
        raise _UsageError(f"expected six numbers or none, got {len(numbers_given)} (see --help)")
    if not numbers_given:
        return library, 1, [1.0, 1.0, 1.0, 2.0, 1.0]
    max_shell = _parse_max_shell(numbers_given[0])
    reals = [_parse_real(name, text) for name, text in zip(NAMES[1:], numbers_given[1:])]
    return library, max_shell, reals


def _write(text: str) -> None:
    if sys.stdout is None:  # standard output closed
        raise OSError(errno.EBADF, os.strerror(errno.EBADF))
    sys.stdout.write(text)
    sys.stdout.flush()


def _say(message: str) -> None:
    try:
        sys.stderr.write(f"{PROGRAM}: {message}\n")
        sys.stderr.flush()
    except (OSError, AttributeError, ValueError):
        pass


def main(argv: Sequence[str]) -> int:
    """The command line of the arguments argv (a sequence of str, without
    the program's name; another type raises TypeError): 0, or 2 for a
    rejected argument, 1 for a library that cannot be loaded or an output
    that cannot be written."""
    if isinstance(argv, (str, bytes)):
        raise TypeError("argv must be a sequence of str, not one str")
    argv = list(argv)
    if not all(isinstance(arg, str) for arg in argv):
        raise TypeError("argv must be a sequence of str")
    try:
        parsed = _parse_command_line(argv)
        if parsed is None:
            text = HELP
        else:
            library, max_shell, reals = parsed
            text = f"{shoebox_test(max_shell, *reals, library=library)}\n"
    except _UsageError as error:
        _say(str(error))
        return 2
    except LibraryError as error:
        _say(str(error))
        return 1
    try:
        _write(text)
    except (OSError, ValueError) as error:
        _say(f"cannot write the output: {error.strerror if isinstance(error, OSError) and error.strerror else error}")
        # Nothing more may reach the broken output at exit.
        try:
            devnull = os.open(os.devnull, os.O_WRONLY)
            os.dup2(devnull, sys.stdout.fileno())
        except (OSError, AttributeError, ValueError):
            pass
        return 1
    return 0
