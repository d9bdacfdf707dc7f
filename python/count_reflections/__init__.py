# SPDX-License-Identifier: MIT
"""count_reflections from Python, through ctypes.

    import count_reflections
    count_reflections.shoebox_test(1, 1.0, 1.0, 1.0, 2.0, 1.0)   # 7
    count_reflections.work_bound(4000, 1, 1, 1, 2222, 1)         # its instructions, at most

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
the library, with the same checks.  An argument the C function cannot take
exactly raises ArgumentTypeError (a TypeError) or ArgumentRangeError (a
ValueError); both are ArgumentErrors.  Ctrl-C interrupts a long call at
once, and stops it (see shoebox_test).

In a room's terms: count_image_sources() and count_image_sources_per_order()
count the image sources of a shoebox room, the source in one corner and
the listener in the opposite one, whose path to the listener is shorter
than a length, up to a reflection order (the same call of shoebox_test).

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
import signal
import subprocess
import sys
import threading
from typing import Callable, Dict, List, Optional, Sequence, Tuple, Union

__all__ = ["shoebox_test", "count_image_sources", "count_image_sources_per_order", "work_bound", "load", "LibraryError", "ArgumentError", "ArgumentTypeError",
           "ArgumentRangeError", "main", "__version__"]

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


class ArgumentError(Exception):
    """An argument that the C function cannot take exactly: the base of
    ArgumentTypeError and ArgumentRangeError."""


class ArgumentTypeError(ArgumentError, TypeError):
    """An argument of a type the count does not take: a max_shell that is no
    integer, a real that is no real number."""


class ArgumentRangeError(ArgumentError, ValueError, OverflowError):
    """An argument of the right type beyond what the C function takes: a
    max_shell outside int32, or an int or Fraction beyond double range (an
    OverflowError too, as float() raises)."""


def _described(value: object) -> str:
    """The type of value, with its article: 'a float', 'an int', 'None'."""
    if value is None:
        return "None"
    name = type(value).__name__
    return ("an " if name[:1].lower() in "aeiou" else "a ") + name


def _magnitude(value: object) -> str:
    """' of about 10^k' for a number beyond double range, where it is known."""
    try:
        if isinstance(value, int):
            exponent = math.log10(abs(value))
        else:
            exponent = math.log10(abs(value.numerator)) - math.log10(abs(value.denominator))  # type: ignore[attr-defined]
    except (AttributeError, TypeError, ValueError, OverflowError):
        return ""
    return f" of about 10^{int(exponent)}"


def _arguments(max_shell: object, reals: Sequence[object], names: Sequence[str] = REAL_NAMES,
               shell_name: str = "max_shell") -> Tuple[int, List[float]]:
    """The arguments as the C function takes them, or ArgumentTypeError or
    ArgumentRangeError for what it cannot take exactly (ctypes would wrap an
    int silently).  The messages call the arguments by names and
    shell_name (the room functions' names for the same six)."""
    if type(max_shell) is int:  # the common case first
        shell = max_shell
    elif isinstance(max_shell, bool):
        raise ArgumentTypeError(f"{shell_name} must be an integer, not a bool")
    else:
        try:
            shell = operator.index(max_shell)  # type: ignore[arg-type]
        except TypeError:
            raise ArgumentTypeError(f"{shell_name} must be an integer, not {_described(max_shell)}") from None
    if not INT32_MIN <= shell <= INT32_MAX:
        # (str() of an int of thousands of digits would itself raise.)
        value = str(shell) if shell.bit_length() <= 64 else f"an int{_magnitude(shell)}"
        raise ArgumentRangeError(f"{shell_name} is {value}, outside the int32 range {INT32_MIN} to {INT32_MAX}")
    converted = []
    for name, value in zip(names, reals):
        kind = type(value)
        if kind is float:
            converted.append(value)  # type: ignore[arg-type]
            continue
        if kind is not int and (isinstance(value, bool) or not isinstance(value, numbers.Real)):
            raise ArgumentTypeError(f"{name} must be a real number, not {_described(value)}")
        try:
            converted.append(float(value))
        except OverflowError:
            raise ArgumentRangeError(f"{name} is {_described(value)}{_magnitude(value)}, "
                                     f"beyond the range of a double") from None
    return shell, converted


# A call that may take long is made so that Ctrl-C interrupts it at once:
# ctypes releases the GIL, but Python raises KeyboardInterrupt only between
# bytecodes of the main thread, and a C function cannot be stopped from
# outside.  Starting a thread costs some 50 us, so the calls that are surely
# short skip it: a max_shell of at most _SURELY_SHORT_SHELL (at most about
# (2049 x 4106) units, 30 ms), or a time bound under _SHORT_CALL seconds by
# the rule of thumb 3.5 ns x work bound + 40 ns x (rows + 1) + 20 us.  The
# others run on a worker thread while the main thread waits; when the wait
# is interrupted, the worker finishes alone.  A call that the work bound
# says may take more than _CHILD_FROM seconds (by the time rule, at most
# _SECONDS_PER_INSTRUCTION a unit of the bound) runs instead in a child
# process, which Ctrl-C ends with the call.  Starting one (a bare Python
# with ctypes) takes 10 to 50 ms, and the time rule is loose: the calls it
# says may take ten seconds take half a second or more (the sphere of
# radius 10^5 at max_shell 2 x 10^5: 12.6 s by the rule, 0.55 s measured),
# so a child costs a few percent of such a call, and the worker thread
# that Ctrl-C leaves behind runs on for about half a second at most.
_SURELY_SHORT_SHELL = 4096
_SHORT_CALL = 0.05
_CHILD_FROM = 10.0
_SECONDS_PER_INSTRUCTION = 0.2e-9  # the time rule of work_bound's docstring


def _surely_short(shell: int, reals: Sequence[float]) -> bool:
    if shell <= _SURELY_SHORT_SHELL:
        return True
    scale_x, scale_y, scale_z, radius, radius_scale = reals
    reach = abs(radius * radius_scale)
    rows = min([shell / 2] + [reach / (2 * abs(s)) for s in (scale_x, scale_y, scale_z) if s != 0.0])
    seconds = 3.5e-9 * work_bound(shell, *reals) + 40e-9 * (rows + 1) + 20e-6
    return not seconds >= _SHORT_CALL  # a NaN argument: the C function answers 0 at once


# The child's program: the C function of the library argv[1], called with
# the max_shell argv[2] and the five reals argv[3:] (float.hex()'s text,
# exact), its count printed.  SIGINT ends it at once, as the default does.
_CHILD = ("import ctypes, signal, sys\n"
          "signal.signal(signal.SIGINT, signal.SIG_DFL)\n"
          "f = ctypes.CDLL(sys.argv[1])." + SYMBOL + "\n"
          "f.argtypes = [ctypes.c_int32] + [ctypes.c_double] * 5\n"
          "f.restype = ctypes.c_int64\n"
          "print(f(int(sys.argv[2]), *[float.fromhex(v) for v in sys.argv[3:8]]))\n")


def _in_child(path: str, shell: int, reals: Sequence[float]) -> int:
    """The call in a child process (a bare Python, with ctypes), waited
    for; KeyboardInterrupt, or any other exception in the wait, ends the
    child before it propagates."""
    # A path with a slash is found from the current directory, which may
    # change; a bare name by the loader, as here.
    library = os.path.abspath(path) if "/" in path else path
    command = [sys.executable, "-I", "-S", "-c", _CHILD, library, str(shell)] + [float.hex(v) for v in reals]
    child = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        out, err = child.communicate()
    except BaseException:
        child.kill()
        child.wait()
        raise
    if child.returncode == -signal.SIGINT:  # Ctrl-C reached the child first
        raise KeyboardInterrupt
    if child.returncode != 0:
        last = (err.decode("utf-8", "replace").strip().splitlines() or ["no message"])[-1]
        raise LibraryError(f"the call's child process failed (status {child.returncode}): {last}")
    return int(out)


def _interruptible(function: Callable[..., int], path: str, shell: int, reals: Sequence[float]) -> int:
    """function(shell, *reals), the C function of the library at path, on a
    worker thread or, when it may take more than _CHILD_FROM seconds, in a
    child process, waited for in a way that Ctrl-C interrupts; from any
    thread but the main one (which no signal interrupts), a plain call."""
    if threading.current_thread() is not threading.main_thread():
        return int(function(shell, *reals))
    if sys.executable and _SECONDS_PER_INSTRUCTION * work_bound(shell, *reals) > _CHILD_FROM:
        return _in_child(path, shell, reals)
    result: List[int] = []
    worker = threading.Thread(target=lambda: result.append(int(function(shell, *reals))),
                              name="count_reflections", daemon=True)
    worker.start()
    worker.join()  # KeyboardInterrupt here leaves the worker to finish alone
    return result[0]


def _call(function: Callable[..., int], path: str, max_shell: object, reals: Sequence[object]) -> int:
    """The checked call: the arguments converted, then the C function,
    directly, on a worker thread or in a child process."""
    shell, converted = _arguments(max_shell, reals)
    if _surely_short(shell, converted):
        return int(function(shell, *converted))
    return _interruptible(function, path, shell, converted)


_raw: Dict[str, Callable[..., int]] = {}
_loaded: Dict[str, CountFunction] = {}
# shoebox_test's function of the default library, found at the first call
# that needs it (COUNT_REFLECTIONS_LIBRARY is read then, once).
_default: List[CountFunction] = []


def _library_path(library: Optional[Path]) -> str:
    if library is None:
        return os.environ.get(ENVIRONMENT_VARIABLE) or (BUNDLED if os.path.exists(BUNDLED) else SONAME)
    if not isinstance(library, (str, os.PathLike)):
        raise TypeError(f"the library path must be a str or os.PathLike, not {_described(library)}")
    path = os.fspath(library)
    if not isinstance(path, str):
        raise TypeError(f"the library path must be a str or os.PathLike, not {_described(path)}")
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
        count = _checked(_function(key), key)
        count.__qualname__ = "shoebox_test"
        count.__doc__ = f"shoebox_test of {key} (see count_reflections.shoebox_test)."
        _loaded[key] = count
    return _loaded[key]


# The types whose values ctypes converts exactly as float() does (an int to
# the nearest double; one beyond double range it refuses).
_PLAIN_REALS = frozenset((float, int))


def _checked(function: Callable[..., int], path: str) -> CountFunction:
    """The C function (of the library at path) behind shoebox_test's checks."""
    def shoebox_test(max_shell: int, scale_x: Real, scale_y: Real, scale_z: Real,
                     radius: Real, radius_scale: Real) -> int:
        # The common call, plain numbers and a small max_shell, straight through.
        if type(max_shell) is int and -2147483648 <= max_shell <= _SURELY_SHORT_SHELL and \
                type(scale_x) in _PLAIN_REALS and type(scale_y) in _PLAIN_REALS and \
                type(scale_z) in _PLAIN_REALS and type(radius) in _PLAIN_REALS and type(radius_scale) in _PLAIN_REALS:
            try:
                return function(max_shell, scale_x, scale_y, scale_z, radius, radius_scale)  # type: ignore[no-any-return]
            except ctypes.ArgumentError:
                pass  # an int beyond double range, which _call names
        return _call(function, path, max_shell, (scale_x, scale_y, scale_z, radius, radius_scale))
    return shoebox_test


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
    not a bool): another type raises ArgumentTypeError, and a value outside
    int32 ArgumentRangeError (ctypes would silently wrap it).  The five
    reals must be real numbers (float, int, Fraction, ...; not bool, str or
    complex): another type raises ArgumentTypeError.  Each is converted as
    float() converts it (to the nearest double); an int or Fraction beyond
    double range raises ArgumentRangeError; a float is never out of range
    (inf and nan are floats).  ArgumentTypeError is a TypeError,
    ArgumentRangeError a ValueError and an OverflowError (as from float()),
    both are ArgumentErrors, and the message names the argument.  library
    is as for load(); the default library is found at the first call
    without one (COUNT_REFLECTIONS_LIBRARY is read then).

    Ctrl-C (SIGINT) raises KeyboardInterrupt at once, even during a call of
    minutes, and stops the call.  A call that work_bound's time rule says
    may take more than ten seconds runs in a child process (a bare Python
    with ctypes, 10 to 50 ms to start), which the interrupt ends.  A
    shorter call that may still take a while runs on a worker thread while
    the main thread waits: when the wait is interrupted the C function,
    which cannot be stopped, goes on in the background until it ends
    (within those ten seconds by the rule, and in practice within about
    half a second; its count is dropped).  Called from any other thread, a
    call runs on that thread, as a signal interrupts only the main one:
    Ctrl-C does not reach it, and only the end of the process stops it.
    """
    if library is None and _default:
        return _default[0](max_shell, scale_x, scale_y, scale_z, radius, radius_scale)
    # The first call without a library, or one with: the arguments checked
    # before the library is looked for.
    shell, converted = _arguments(max_shell, (scale_x, scale_y, scale_z, radius, radius_scale))
    count = load(library)
    if library is None:
        _default.append(count)
    return count(shell, *converted)


# ---------------------------------------------------------------------------
# The count in a room's terms (README, "Rooms").

SPEED_OF_SOUND = 343.0  # metres per second, in air at about 20 degrees C


def _room_arguments(lengths: object, max_order: object, time: object, speed_of_sound: object,
                    path: object) -> Tuple[int, List[float]]:
    """The six arguments of shoebox_test for a room: (max_order, [Lx, Ly,
    Lz, time, speed_of_sound]) or (max_order, [Lx, Ly, Lz, path, 1.0]),
    checked as shoebox_test checks its own, each called by its room name."""
    if isinstance(lengths, (str, bytes)) or not hasattr(lengths, "__iter__"):
        raise ArgumentTypeError(f"lengths must be three real numbers (Lx, Ly, Lz), not {_described(lengths)}")
    items = tuple(lengths)  # type: ignore[call-overload]
    if len(items) != 3:
        raise ArgumentTypeError(f"lengths must be three real numbers (Lx, Ly, Lz), not {len(items)} of them")
    names = ["lengths[0]", "lengths[1]", "lengths[2]"]
    if path is not None:
        if time is not None or speed_of_sound is not None:
            raise TypeError("give path, or time with speed_of_sound, not both")
        shell, reals = _arguments(max_order, items + (path,), names + ["path"], "max_order")
        return shell, reals + [1.0]
    if time is None:
        raise TypeError("give time (and speed_of_sound, 343 m/s by default) or path")
    speed = SPEED_OF_SOUND if speed_of_sound is None else speed_of_sound
    return _arguments(max_order, items + (time, speed), names + ["time", "speed_of_sound"], "max_order")


def count_image_sources(*, lengths: Sequence[Real], max_order: int, time: Optional[Real] = None,
                        speed_of_sound: Optional[Real] = None, path: Optional[Real] = None,
                        library: Optional[Path] = None) -> int:
    """How many image sources of order at most max_order a shoebox room has
    whose path to the listener is shorter than time x speed_of_sound (or
    than path), with the source in one corner of the room and the listener
    in the opposite corner: an int.

    lengths are the room's three lengths (Lx, Ly, Lz) in metres; time is in
    seconds and speed_of_sound in metres per second (343 by default), or
    path, the longest path in metres, stands for both.  max_order is the
    highest reflection order: an image source of order k stands for a path
    that reflects k times off the walls.  The source stands at (0, 0, 0)
    and the listener at (Lx, Ly, Lz); images that coincide each count.
    Nothing places them elsewhere: other positions have other image
    sources, and other counts, which this count does not give.

    The same count as shoebox_test(max_order, Lx, Ly, Lz, time,
    speed_of_sound), or shoebox_test(max_order, Lx, Ly, Lz, path, 1), with
    its checks: max_order must be an integer within int32, each other
    argument a real number (ArgumentTypeError, ArgumentRangeError, the
    message naming the argument: lengths[0], time, ...); a negative
    max_order or a NaN gives 0.  Ctrl-C stops a long call as it stops
    shoebox_test.  count_image_sources(lengths=(5, 4, 3), max_order=3,
    time=0.03) is 42.
    """
    shell, reals = _room_arguments(lengths, max_order, time, speed_of_sound, path)
    return load(library)(shell, *reals)


def count_image_sources_per_order(*, lengths: Sequence[Real], max_order: int, time: Optional[Real] = None,
                                  speed_of_sound: Optional[Real] = None, path: Optional[Real] = None,
                                  library: Optional[Path] = None) -> List[int]:
    """The image sources of count_image_sources order by order: a list
    whose element k is the number of image sources of order exactly k, for
    k = 0 to max_order, whose path to the listener is shorter than time x
    speed_of_sound (or path); empty for a negative max_order.

    The arguments are count_image_sources', with its units and its checks:
    the room's lengths (Lx, Ly, Lz) in metres, the source in one corner and
    the listener in the opposite corner, time in seconds, speed_of_sound in
    metres per second (343 by default) or path in metres.  Each element is
    the difference of two neighbouring counts of count_image_sources:
    max_order + 1 calls in all.  For lengths=(5, 4, 3), time=0.08 and
    max_order=11: [1, 6, 18, 38, 66, 102, 143, 180, 203, 206, 186, 142].
    """
    shell, reals = _room_arguments(lengths, max_order, time, speed_of_sound, path)
    count = load(library)
    totals = [count(order, *reals) for order in range(shell + 1)]
    return [total - before for total, before in zip(totals, [0] + totals[:-1])]


def work_bound(max_shell: int, scale_x: Real, scale_y: Real, scale_z: Real,
               radius: Real, radius_scale: Real) -> float:
    """An upper bound, in a fixed number of steps and before the call, on
    the instructions that shoebox_test executes with the same arguments (the
    x86-64 object's, inside the exported function, on its SSE2 and its AVX2
    path alike).  A call takes at most 0.2 ns per instruction of its bound, and the first call
    of a process at most 10 us more, as its code is read in (measured on
    one AMD EPYC host at a load of about 12: 0.040 to 0.134 ns per
    instruction executed, the least of several runs of each of 42 calls; a
    first call at most 2.2 us past 0.2 ns an instruction, in 10 fresh
    processes for each of 68 calls).
    The same computation as
    count_reflections_work_bound in count_reflections.h, which says what it
    adds up and why it is never below the count.  Takes what shoebox_test
    takes, and raises as it does."""
    n, (sx, sy, sz, rad, rs) = _arguments(max_shell, (scale_x, scale_y, scale_z, radius, radius_scale))
    largest = sys.float_info.max
    floor_cost = 5000.0
    shell_that_fits = 1905388.0
    if n < 0:
        return floor_cost
    r = rad * rs
    t = r * r
    w = [sx * sx, sy * sy, sz * sz]
    if not w[0] + w[1] + w[2] < t or any(v > largest for v in w):
        return floor_cost
    t = min(t, largest)
    half = float(n // 2)
    corner = 2.0 * half + 1.0
    if (n > shell_that_fits or (n >= 64 and w[0] == w[1])) and (w[0] + w[1] + w[2]) * corner * corner * (1.0 + 1e-9) < t:
        return floor_cost + 4000.0
    extent = [math.sqrt(t / v) if v > 0.0 else math.inf for v in w]
    reach = [min(e * 0.5, half) for e in extent]
    above = [min(e * 0.5 + 1.0, half) for e in extent]
    below = [max(min(e * 0.5 - 1.5, half), 0.0) for e in extent]
    passes = 0.0
    if n > shell_that_fits and (above[0] + 1.0) * (above[1] + 1.0) * (above[2] + 1.0) >= 2.0 ** 57:
        lower = _points_inside(float(n), extent)
        least_axis = 0 if above[0] <= above[1] and above[0] <= above[2] else (1 if above[1] <= above[2] else 2)
        # the rows along each axis: at most the library's reach, 2h + 1 < sqrt(T / w) but for rounding
        rows = []
        for axis in range(3):
            cap = (extent[axis] * (1.0 + 1e-12) - 1.0) * 0.5
            rows.append((float(int(cap)) if cap > 0.0 else 0.0) if cap < above[axis] else above[axis])
        for pass_, margin in enumerate(_DECIDES_FROM):
            p = 4.0 * 2 ** pass_
            needed = margin * 2.0 ** 63
            share = 1.0
            if lower >= needed:
                lo, hi = 0.0, 1.0
                for _ in range(40):
                    mid = 0.5 * (lo + hi)
                    if (3.0 * mid - mid * mid * mid) * 0.5 * lower >= needed:
                        hi = mid
                    else:
                        lo = mid
                share = hi
            starts = all(_starts_pass(p, axis, rows, share, half, w, t)
                         for axis in range(3) if _rows_may_go(axis, n >= 64 and w[0] == w[1], reach))
            searches, tests = _pass_items(p, rows[least_axis], above[(least_axis + 1) % 3],
                                          above[(least_axis + 2) % 3], share, starts, half)
            passes += 130.0 * searches + 33.0 * tests
            if lower >= needed:
                return floor_cost + passes
    best = 0.0
    mirrored = n >= 64 and w[0] == w[1]
    for row in range(3):
        if not _rows_may_go(row, mirrored, reach):
            continue
        run, column = (1 if row == 0 else 0), (1 if row == 2 else 2)
        kernels = (below[run] + below[column] >= 24.0 and (below[row] + 1.0) * (below[run] + 1.0) >= 4096.0
                   and 0.0 < w[run] < largest / 16.0 and 0.0 < w[column] < largest / 16.0)
        log_reach = _log2_above(max(above[run], above[column]) + 2.0)
        # mirrored (equal squared weights along x and y, a corner that fails): the pieces at 0.65
        share = 0.65 if mirrored and not (w[0] + w[1] + w[2]) * corner * corner * (1.0 - 1e-9) < t else 1.0
        cost = _work_rows(n, extent, row, run, column, kernels, log_reach, share,
                          50.0 if share < 1.0 and row == 2 else 0.0)
        if share < 1.0 and row == 0:  # mirrored along x: or its pieces up to each row's own column
            cost = min(cost, _work_rows(n, extent, row, run, column, kernels, log_reach, 1.0, 0.0, True))
        best = max(best, cost)
    return floor_cost + passes + best


# The volume ratio past INT64_MAX from which the saturation pass at
# resolution 4, 8, ..., 128 decides, with room (count_reflections.h).
_DECIDES_FROM = (1.5166, 1.1722, 1.0776, 1.0372, 1.0184, 1.0095)


def _points_inside_kept(shell: float, e: List[float], kept: int) -> float:
    """count_reflections_work_inside_kept of the header."""
    e = list(e)
    room = (shell - 6.0) ** 2 - sum(v * v for v in e[:kept])
    if not room > 0.0:
        return 0.0
    s = math.sqrt(room) / math.sqrt(sum(v * v for v in e[kept:]))
    if s < 1.0:
        e[kept:] = [v * s for v in e[kept:]]
    e.sort()
    if e[0] >= 64.0:
        return 64.0 * 0.52359877559829882 * (e[0] * 0.5 - 1.0) * (e[1] * 0.5 - 1.0) * (e[2] * 0.5 - 1.0)
    total = 0.0
    for k in range(int((e[0] - 1.0) * 0.5) + 1):
        q = 1.0 - ((2.0 * k + 1.0) / e[0]) ** 2
        if not q > 0.0:
            break
        q = math.sqrt(q)
        if e[1] * q >= 64.0:
            u, v = e[1] * q * 0.5 - 1.0, e[2] * q * 0.5 - 1.0
            if u > 0.0 and v > 0.0:
                total += 64.0 * 0.78539816339744831 * u * v
            continue
        for kk in range(int((e[1] * q - 1.0) * 0.5) + 1):
            r = 1.0 - ((2.0 * kk + 1.0) / (e[1] * q)) ** 2
            if not r > 0.0:
                break
            u = e[2] * q * math.sqrt(r) * 0.5 - 1.0
            if u > 0.0:
                total += 64.0 * u
    return total


# cos(k pi / 32), k = 0 to 16, as count_reflections_work_cut_area writes them.
_COSINES = (1.0, 0.99518472667219693, 0.98078528040323043, 0.95694033573220882, 0.92387953251128674,
            0.88192126434835505, 0.83146961230254524, 0.77301045336273699, 0.70710678118654757,
            0.63439328416364549, 0.55557023301960229, 0.47139673682599781, 0.38268343236508984,
            0.29028467725446233, 0.19509032201612833, 0.09801714032956077, 0.0)


def _cut_area(a: float, b: float, l: float) -> float:
    """count_reflections_work_cut_area of the header: an ellipse's quadrant under a line, at least."""
    if not (a > 1.0 and b > 1.0 and l > 0.0):
        return 0.0
    best = 0.0
    if 1.0 / (a * a) + 1.0 / (b * b) < 1.0:
        fan, rho_before = 0.0, 0.0
        X, Y = min(a - 1.0, l), min(b - 1.0, l)  # the rays in the region's own scale
        for k in range(17):
            cos, sin = X * _COSINES[k], Y * _COSINES[16 - k]
            q2, q1 = (cos / a) ** 2 + (sin / b) ** 2, cos / (a * a) + sin / (b * b)
            q0 = 1.0 / (a * a) + 1.0 / (b * b) - 1.0
            root = q1 + math.sqrt(q1 * q1 - q2 * q0)
            rho = -q0 / root if root > 0.0 else math.inf  # an unbounded ray: the line's
            rho = min(rho, l / (cos + sin)) * (1.0 - 1e-12)
            if k > 0:
                fan += rho_before * rho
            rho_before = rho
        best = 0.5 * 0.098017140329560604 * X * Y * fan
    u = a * math.sqrt(1.0 - 1.0 / (b * b)) - 1.0
    v = b * math.sqrt(1.0 - 1.0 / (a * a)) - 1.0
    if u > 0.0 and v > 0.0:
        best = max(best, min(u, l) * min(v, l) * 0.5)
    if not math.isinf(a) and not math.isinf(b):
        s = min(1.0 - math.sqrt(1.0 / (a * a) + 1.0 / (b * b)), l / math.sqrt(a * a + b * b))
        if s > 0.0:
            best = max(best, 0.78539816339744831 * s * s * a * b)
    for along, across in ((a, b), (b, a)):
        if not (1.0 / along) ** 2 + ((l + 1.0) / across) ** 2 <= 1.0:
            continue
        lo = l if ((l + 1.0) / along) ** 2 + (1.0 / across) ** 2 <= 1.0 else 0.0
        hi = l
        step = 0
        while step < 30 and lo < l:
            mid = 0.5 * (lo + hi)
            if ((mid + 1.0) / along) ** 2 + ((l - mid + 1.0) / across) ** 2 <= 1.0:
                lo = mid
            else:
                hi = mid
            step += 1
        best = max(best, lo * l - 0.5 * lo * lo)
    return best


def _slabs(shell: float, e: List[float]) -> float:
    """count_reflections_work_slabs of the header: the points inside by slabs along the thinnest axis."""
    h = e[0] * 0.5
    top = float(int((shell - 6.0) * 0.5))
    z_top = min(h - 1.0, top)
    if not z_top > 0.0:
        return 0.0
    total = 0.0
    for slab in range(1, 65):
        z = z_top * slab / 64.0
        q = math.sqrt(max(1.0 - ((z + 1.0) / h) ** 2, 0.0))
        total += z_top / 64.0 * _cut_area(e[1] * 0.5 * q, e[2] * 0.5 * q, top - z)
    return 64.0 * total


def _points_inside(shell: float, extent: List[float]) -> float:
    """count_reflections_work_inside of the header: the most of the shrinkings, of the slab and of the slabs."""
    e = sorted(v * (1.0 - 1e-9) for v in extent)
    if not e[0] >= 1.0:
        return 0.0
    best = _slabs(shell, e)
    if e[2] > sys.float_info.max:
        return best
    best = max([best] + [_points_inside_kept(shell, e, kept) for kept in range(3)])
    h = shell - 6.0 - e[0] - e[1]
    if h > 0.0 and e[0] >= 2.0:
        x = h / e[2] if h < e[2] else 1.0
        best = max(best, 64.0 * 0.52359877559829882 * (e[0] * 0.5 - 1.0) * (e[1] * 0.5 - 1.0) * (e[2] * 0.5 - 1.0)
                   * (3.0 * x - x * x * x) * 0.5 * (1.0 - 1e-9))
    return best


def _rows_may_go(row: int, mirrored: bool, reach: List[float]) -> bool:
    """count_reflections_work_rows_may_go of the header: whether the rows may go along `row`."""
    if not mirrored:
        return not reach[row] > min(reach) + 2.0
    if row == 1:
        return False
    z_low, x_low = reach[2] - 2.0, reach[0] - 2.0
    if row == 2:  # the library's rule: along z where reach_z^2 <= 1024 (reach_x - reach_z)
        return z_low < reach[0] and not z_low * z_low > 1024.0 * (reach[0] - z_low)
    return not (reach[2] < x_low and not reach[2] * reach[2] > 1024.0 * (x_low - reach[2]))


def _starts_pass(p: float, row: int, rows_of: List[float], share: float, half: float, w: List[float],
                 t: float) -> bool:
    """count_reflections_work_starts_pass of the header: whether every search of the pass starts passing."""
    rows = rows_of[row]
    walked = min((rows if rows < p else p) + 1.0, share * p + 2.0)
    step, m = rows / p + 1.0, half + max(half / p, 1.0)
    r = min((walked - 1.0) * step, rows)
    w_1, w_2 = max(w[(row + 1) % 3], w[(row + 2) % 3]), min(w[(row + 1) % 3], w[(row + 2) % 3])
    return (w[row] * ((2.0 * r + 1.0) * (2.0 * r + 1.0)) + w_1 * ((2.0 * m + 1.0) * (2.0 * m + 1.0)) + w_2) \
        * (1.0 + 1e-9) < t


def _pass_items(p: float, rows: float, run: float, column: float, share: float,
                starts_pass: bool = False, half: float = 0.0) -> Tuple[float, float]:
    """count_reflections_work_pass of the header: a saturation pass's searches and tests, at most."""
    walked = min((rows if rows < p else p) + 1.0, share * p + 2.0)
    by_run = min(run + 1.0, 2.0 * p)
    by_column = min(column + 1.0, 2.0 * p)
    shorter = min(run, column)
    turning = 1.5 * p * (1.0 + p / (shorter if shorter > 1.0 else 1.0)) + 4.0
    per_row = min(2.0 + by_run + by_column, turning)
    distance = 2.0 * (run + column) + 4.0
    searches = walked * per_row
    tests = searches * (2.0 * _log2_above(distance / per_row + 1.0) + 2.0)
    if starts_pass:
        searches = min(searches, walked * (2.0 + by_run))
        tests = min(tests, walked * (1.0 + by_run + _search_tests(max(half / p, 1.0))))
    return searches, tests


def _search_tests(d: float) -> float:
    """count_reflections_work_search_tests of the header: a galloping search's tests, at most."""
    return 2.0 * _log2_above(d + 1.0) + 2.0


def _log2_above(x: float) -> float:
    """At least log2(x) for x >= 1, within 0.09, as the header computes it."""
    m, e = math.frexp(x)
    return (e - 1) + (2.0 * m - 1.0) + 0.0861


def _work_piece(u: float, kernels: bool, span: float) -> float:
    runs = u + 1.0
    loop, stretch = runs * max(360.0, 195.0 + 34.0 * _search_tests(span / (2.0 * runs))), 710.0 + 52.0 * u
    if not kernels:
        return loop
    return stretch if u >= 24.0 or stretch > loop else loop


def _work_row(B: float, C: float, L: float, kernels: bool) -> float:
    if not (B > 0.0 and C > 0.0) or math.isinf(B) or math.isinf(C):
        return 0.0
    R2 = B * B + C * C
    R = math.sqrt(R2)
    span = (min(B, L) + min(C, L)) * 0.5  # the columns and levels the row's searches cross
    if R < L:
        return _work_piece((B + C - R) * 0.5, kernels, span)
    D = math.sqrt(max(R2 - L * L, 0.0))
    cost = 0.0
    if C < L:
        cost += _work_piece(max(C - L + B * (B * L - C * D) / R2, 0.0) * 0.5, kernels, span)
    if B < L:
        cost += _work_piece(max(B - B * (B * L + C * D) / R2, 0.0) * 0.5, kernels, span)
    return cost


def _sample_rows(n: int, extent: List[float], row: int, run: int, column: int, last: float,
                 groups: int) -> List[float]:
    """count_reflections_work_sample_rows of the header: the group ends, the rows where a row's
    semi-axes or its largest b + c come nearest L, and the rows around each place where one passes L."""
    axis = [extent[run], extent[column], math.sqrt(extent[run] * extent[run] + extent[column] * extent[column])]

    def crosses(i: float) -> List[float]:
        x = 2.0 * i + 1.0
        q = 1.0 if math.isinf(extent[row]) else math.sqrt(max(1.0 - (x / extent[row]) * (x / extent[row]), 0.0))
        L = n + 3.0 - x
        return [_times(a, q) - L for a in axis]
    anchors = [0.0 if group == 0 else float(int(last * group / groups)) for group in range(groups + 1)]
    if not math.isinf(extent[row]):
        for a in axis:
            if math.isinf(a):
                continue
            k = (extent[row] * extent[row] / math.sqrt(a * a + extent[row] * extent[row]) - 1.0) * 0.5
            if not k <= last:
                continue
            k = float(int(k)) if k > 0.0 else 0.0
            anchors += [k + side for side in (0.0, 1.0) if k + side <= last]
    anchors.sort()
    rows = [anchors[0]]
    before = crosses(anchors[0])
    for start, i in zip(anchors, anchors[1:]):
        if not i > rows[-1]:
            continue
        now = crosses(i)
        _append_between(rows, _crossings(crosses, start, i, before, now), i)
        before = now
    return rows


def _append_between(rows: List[float], found: List[float], i: float) -> None:
    """Each of the rows found (in order) past the last one and before i, then i."""
    for r in found:
        if rows[-1] < r < i:
            rows.append(r)
    rows.append(i)


def _crossings(crosses, start: float, i: float, before: List[float], now: List[float]) -> List[float]:
    """The two rows around each place between rows start and i where one of the values `crosses`
    gives changes its side of 0, by bisection, in order (the sample functions' shared step)."""
    found: List[float] = []
    for f in range(len(before)):
        if (before[f] > 0.0) == (now[f] > 0.0) or i - start < 2.0:
            continue
        lo, hi = start, i
        for _ in range(64):
            if hi - lo <= 1.0:
                break
            mid = float(int(0.5 * (lo + hi)))
            if (crosses(mid)[f] > 0.0) == (before[f] > 0.0):
                lo = mid
            else:
                hi = mid
        found += [lo, hi]
    return sorted(found)


def _times(a: float, b: float) -> float:
    """a * b as C computes it: inf times 0 is NaN, which is never above 0."""
    return math.nan if (math.isinf(a) and b == 0.0) or (math.isinf(b) and a == 0.0) else a * b


def _work_pieces(B: float, C: float, L: float) -> List[float]:
    """count_reflections_work_pieces of the header: the runs of the row's cut pieces."""
    if not (B > 0.0 and C > 0.0) or math.isinf(B) or math.isinf(C):
        return []
    R2 = B * B + C * C
    R = math.sqrt(R2)
    if R < L:
        return [(B + C - R) * 0.5]
    D = math.sqrt(max(R2 - L * L, 0.0))
    u = []
    if C < L:
        u.append(max(C - L + B * (B * L - C * D) / R2, 0.0) * 0.5)
    if B < L:
        u.append(max(B - B * (B * L + C * D) / R2, 0.0) * 0.5)
    return u


def _work_pieces_upto(B: float, C: float, L: float, beta: float) -> List[float]:
    """count_reflections_work_pieces_upto of the header: the row's cut pieces over its columns b <= beta."""
    u = _work_pieces(B, C, L)
    if not u:
        return u
    R2 = B * B + C * C
    R = math.sqrt(R2)

    def arc(b: float) -> float:
        return C * math.sqrt(max(1.0 - (b / B) * (b / B), 0.0))
    if R < L:
        b_turn = B * B / R
        end = min(beta, B)
        c_end = arc(min(end, b_turn))
        return [max(((C - c_end) + (end - b_turn if end > b_turn else 0.0)) * 0.5, 0.0)]
    D = math.sqrt(max(R2 - L * L, 0.0))
    b1, b2 = B * (B * L - C * D) / R2, B * (B * L + C * D) / R2
    out, k = list(u), 0
    if C < L:
        if beta < b1:
            out[k] = max((C - arc(beta)) * 0.5, 0.0)
        k += 1
    if B < L:
        end = min(beta, B)
        out[k] = (end - b2) * 0.5 if end > b2 else 0.0
    return out


def _upto_crosses(n: int, extent: List[float], row: int, run: int, column: int, i: float) -> List[float]:
    """count_reflections_work_upto_crosses of the header: the row's cut points against its last column."""
    B, C, L = _row_at(n, extent, row, run, column, i)
    beta = 2.0 * i + 1.0
    R2 = B * B + C * C
    R = math.sqrt(R2)
    D = math.sqrt(max(R2 - L * L, 0.0))
    return [B - beta, (B * B / R - beta) if R > 0.0 else -beta,
            (B * (B * L - C * D) / R2 - beta) if R2 > 0.0 else -beta,
            (B * (B * L + C * D) / R2 - beta) if R2 > 0.0 else -beta]


def _sample_upto(n: int, extent: List[float], row: int, run: int, column: int, rows: List[float]) -> List[float]:
    """count_reflections_work_sample_upto of the header: the samples, and where a row's last column
    passes one of its cut points."""
    out = [rows[0]]
    at_a = _upto_crosses(n, extent, row, run, column, rows[0])
    for start, i in zip(rows, rows[1:]):
        at_b = _upto_crosses(n, extent, row, run, column, i)
        crossed = _crossings(lambda at: _upto_crosses(n, extent, row, run, column, at), start, i, at_a, at_b)
        _append_between(out, crossed, i)
        at_a = at_b
    return out


def _row_at(n: int, extent: List[float], row: int, run: int, column: int, i: float) -> Tuple[float, float, float]:
    """count_reflections_work_row_at of the header: row i's semi-axes B and C and the face's L."""
    x = 2.0 * i + 1.0
    q = 1.0 if math.isinf(extent[row]) else math.sqrt(max(1.0 - (x / extent[row]) * (x / extent[row]), 0.0))
    return extent[run] * q, extent[column] * q, n + 3.0 - x


def _least_runs(n: int, extent: List[float], row: int, run: int, column: int, upto: bool, piece: int,
                start: float, end: float) -> float:
    """count_reflections_work_least_runs of the header: a piece's least runs strictly between two samples."""
    def runs_at(i: float) -> float:
        B, C, L = _row_at(n, extent, row, run, column, i)
        u = _work_pieces_upto(B, C, L, 2.0 * i + 1.0) if upto else _work_pieces(B, C, L)
        return u[piece] if len(u) > piece else 0.0
    lo, hi = start + 1.0, end - 1.0
    if end - start > 65.0:
        step = 0
        while step < 100 and hi - lo > 2.0:
            m1, m2 = float(int(lo + (hi - lo) / 3.0)), float(int(hi - (hi - lo) / 3.0))
            if runs_at(m1) < runs_at(m2):
                hi = m2
            else:
                lo = m1
            step += 1
    least, i = sys.float_info.max, lo
    while i <= hi:
        least = min(least, runs_at(i))
        i += 1.0
    return least


def _work_rows(n: int, extent: List[float], row: int, run: int, column: int, kernels: bool,
               log_reach: float, share: float = 1.0, row_more: float = 0.0, upto: bool = False) -> float:
    half = float(n // 2)
    last = half if math.isinf(extent[row]) else (extent[row] - 1.0) * 0.5
    last = float(int(max(last, 0.0))) if last < half else half
    groups = int(last) + 1 if last + 1.0 < 64.0 else 64
    total = 0.0
    before = None
    rows = _sample_rows(n, extent, row, run, column, last, groups)
    if upto:
        rows = _sample_upto(n, extent, row, run, column, rows)
    for i in rows:
        B, C, L = _row_at(n, extent, row, run, column, i)
        u = _work_pieces_upto(B, C, L, 2.0 * i + 1.0) if upto else _work_pieces(B, C, L)
        span = (min(B, L) + min(C, L)) * 0.5
        cost = sum(_work_piece(v, kernels, span) for v in u)
        total += cost
        if before is not None and i - before[0] > 1.0:
            start, cost_before, u_before, span_before = before
            if len(u) == len(u_before):
                wide, between = max(span, span_before), 0.0
                for piece, (a, b) in enumerate(zip(u, u_before)):
                    most = max(a, b)
                    price = _work_piece(most, kernels, wide)
                    if kernels and most >= 24.0:
                        below = _work_piece(24.0, False, wide)
                        if below > price and _least_runs(n, extent, row, run, column, upto, piece, start, i) < 24.0:
                            price = below
                    between += price
            else:
                between = cost + cost_before
            total += (i - start - 1.0) * max(between, cost, cost_before)
        before = (i, cost, u, span)
    return (last + 2.0) * (280.0 + row_more + 45.0 * log_reach) + share * total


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
