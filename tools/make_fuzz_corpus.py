#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the fuzz target's seed corpus (tests/fuzz_corpus).

The seeds are the table of known counts (tests/known_counts.txt), for every
call whose max_shell the target can express, plus a few larger shapes and the
int32 extremes.  Each file is one selector byte (max_shell = selector % 19 - 2
below 243) followed by the five doubles in little-endian IEEE 754, and now
and then a method byte (see tests/fuzz_count.cpp).
"""
import math
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests"))
import known_counts  # noqa: E402

INF = math.inf
SHAPES = {
    "general": (16, 1, 1.3, 0.7, 16, 1),
    "sphere_inside": (16, 1, 1, 1, 16 / 1.8, 1),
    "subnormal": (5, 5e-324, 1e-160, 0, 1e-160, 1),
}
EXTREMES = {  # selector 243 and up: odd = INT32_MIN, even = INT32_MAX
    "largest_shell_bounded": (244, 1, 1.5, 2, 9.5, 1),
    "smallest_shell": (243, 1, 1, 1, INF, 1),
}


def main():
    out = os.path.join(os.path.dirname(__file__), "..", "tests", "fuzz_corpus")
    os.makedirs(out, exist_ok=True)
    for old in os.listdir(out):
        os.remove(os.path.join(out, old))
    seeds = {}
    for number, case in enumerate(known_counts.read()):
        if -2 <= case.max_shell <= 16:
            seeds[f"{case.group}_{number:02d}"] = bytes([case.max_shell + 2]) + struct.pack("<5d", *case.reals)
    for name, (n, *reals) in SHAPES.items():
        seeds[name] = bytes([n + 2]) + struct.pack("<5d", *reals)
    for name, (selector, *reals) in EXTREMES.items():
        seeds[name] = bytes([selector]) + struct.pack("<5d", *reals)
    # The same shapes again with a method byte: each kernel, every stretch
    # forced, and a skew that makes the fallbacks run.
    for name in ("general", "sphere_inside"):
        for pick, label in ((0x04, "sse2"), (0x05, "avx2"), (0x04 | (4 << 3), "sse2_skewed"),
                            (0x05 | (8 << 3), "avx2_far_off")):
            seeds[f"{name}_{label}"] = seeds[name] + bytes([pick])
    # Larger calls through the automatic path, gates lowered (a 43rd byte):
    # max_shell 24 + 2 * pick, so these shapes are cut by the ellipsoid there.
    LARGE = {
        "large_sphere": (1, 1, 1, 100, 1, 88),                  # max_shell 200
        "large_general": (1, 1.3, 0.7, 120, 1, 88 | (1 << 3)),
        "large_overflow": (1.34e152, 1.34e152, 1.34e152, INF, 1, 88 | (2 << 3) | (1 << 5)),
        "large_subnormal": (1e-160, 1e-160, 1e-160, 1e-158, 1, 88 | (3 << 3) | (2 << 5)),
    }
    for name, (*reals, pick) in LARGE.items():
        seeds[name] = bytes([2]) + struct.pack("<5d", *reals) + bytes([0x03, pick])
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
