#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The Python module's cost per call against a bare ctypes call.

    python3 bench/python_call.py [--rounds N] [--number N] LIBRARY
    python3 bench/python_call.py --help

Times, with timeit, the same small call (1, 1.0, 1.0, 1.0, 2.0, 1.0: count
7, some 50 ns in C) made four ways: the ctypes function with its signature
declared (the floor any ctypes module pays), count_reflections.shoebox_test,
the function that load() returns, and shoebox_test on ints.  The ways take
turns, round after round (N rounds of N calls each; 7 and 20,000 by
default), so that a drift of the machine's speed falls on all alike; the
least time of each is printed, in microseconds a call, with its ratio to
the bare call.  The module aims at 2 or less for floats.  LIBRARY is the
shared library (build-fast/libcount_reflections.so.1); the module comes
from python/ beside this script.
"""
import argparse
import ctypes
import os
import sys
import timeit

import arguments  # bench/arguments.py, beside this script

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "python"))


def main(argv):
    parser = argparse.ArgumentParser(prog="python_call.py", description=__doc__.split("\n\n")[0].strip())
    parser.add_argument("--rounds", type=arguments.positive_int, default=7, help="rounds of timing (default 7)")
    parser.add_argument("--number", type=arguments.positive_int, default=20000, help="calls a round (default 20,000)")
    parser.add_argument("library", type=arguments.existing_file, help="the shared library")
    options = parser.parse_args(argv)
    os.environ["COUNT_REFLECTIONS_LIBRARY"] = os.path.abspath(options.library)
    import count_reflections  # noqa: E402 (after the variable it reads)

    bare = ctypes.CDLL(options.library).count_reflections_shoebox_test
    bare.argtypes = [ctypes.c_int32] + [ctypes.c_double] * 5
    bare.restype = ctypes.c_int64
    ways = {"ctypes": (bare, "f(1, 1.0, 1.0, 1.0, 2.0, 1.0)"),
            "shoebox_test": (count_reflections.shoebox_test, "f(1, 1.0, 1.0, 1.0, 2.0, 1.0)"),
            "load()": (count_reflections.load(), "f(1, 1.0, 1.0, 1.0, 2.0, 1.0)"),
            "shoebox_test, ints": (count_reflections.shoebox_test, "f(1, 1, 1, 1, 2, 1)")}
    best = dict.fromkeys(ways, float("inf"))
    for _ in range(options.rounds):
        for name, (function, statement) in ways.items():
            assert function(1, 1.0, 1.0, 1.0, 2.0, 1.0) == 7
            seconds = timeit.timeit(statement, globals={"f": function}, number=options.number)
            best[name] = min(best[name], seconds / options.number)
    for name, seconds in best.items():
        print(f"{name:20} {seconds * 1e6:6.3f} us  {seconds / best['ctypes']:5.2f}x")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
