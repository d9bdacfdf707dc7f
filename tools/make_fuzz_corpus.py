#!/usr/bin/env python3
"""Writes the fuzz target's seed corpus (tests/fuzz_corpus) from worked cases.

Each file is one selector byte (max_shell = selector % 19 - 2 below 243)
followed by the five doubles in little-endian IEEE 754.
"""
import math
import os
import struct

INF, NAN = math.inf, math.nan
CASES = {
    "worked_call": (1, 1, 1, 1, 2, 1),
    "surface_excluded": (0, 1, 2, 2, 3, 1),
    "surface_plus": (0, 1, 2, 2, 3.0000001, 1),
    "radius_scale": (0, 1, 2, 2, 1.5, 2.0000001),
    "two_of_shell_two": (2, 1, 1, 1, 3, 1),
    "one_weight": (3, 1, 0, 0, 2, 1),
    "rounding_order": (2, 1.2835132202904338, 0, 0, 3.8505396608713016, 1),
    "fused_x": (3, float.fromhex("0x1.9b1f011465fc9p+0"), float.fromhex("0x1.4cfeccbe489d2p+1"),
                float.fromhex("0x1.614bf6c832469p+1"), float.fromhex("0x1.886db6e4b7c68p+2"), 1),
    "nan_radius": (3, 1, 1, 1, NAN, 1),
    "infinite_radius": (3, 1, 1, 1, INF, 1),
    "inf_times_zero": (3, 1, 1, 1, INF, 0),
    "infinite_weight": (3, INF, 1, 1, INF, 1),
    "zero_weights": (3, 0, 0, 0, 1e-9, 1),
    "general": (16, 1, 1.3, 0.7, 16, 1),
    "sphere_inside": (16, 1, 1, 1, 16 / 1.8, 1),
    "subnormal": (5, 5e-324, 1e-160, 0, 1e-160, 1),
    "negative_shell": (-1, 1, 1, 1, INF, 1),
}
EXTREMES = {  # selector 243 and up: odd = INT32_MIN, even = INT32_MAX
    "largest_shell_bounded": (244, 1, 1.5, 2, 9.5, 1),
    "smallest_shell": (243, 1, 1, 1, INF, 1),
}


def main():
    out = os.path.join(os.path.dirname(__file__), "..", "tests", "fuzz_corpus")
    os.makedirs(out, exist_ok=True)
    for name, (n, *reals) in CASES.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(bytes([n + 2]) + struct.pack("<5d", *reals))
    for name, (selector, *reals) in EXTREMES.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(bytes([selector]) + struct.pack("<5d", *reals))


if __name__ == "__main__":
    main()
