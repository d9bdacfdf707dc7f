#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the fuzz target's seed corpus (tests/exactness/fuzz_corpus).

    python3 tests/exactness/make_fuzz_corpus.py     (no arguments)
    python3 tests/exactness/make_fuzz_corpus.py --help

The seeds are the table of known counts (tests/exactness/known_counts.txt), for every
call whose max_shell the target can express, plus a few larger shapes and the
int32 extremes.  Each file is one selector byte (max_shell = selector % 19 - 2
below 243) followed by the five doubles in little-endian IEEE 754, and now
and then a method byte, a byte for a larger call and a shaped call's record
(see tests/exactness/fuzz_count.cpp).

The corpus also holds what fuzzing found and kept (libFuzzer's names: 40
hex digits; doc/testing.md, Fuzzing): this script rewrites the named seeds and
leaves those alone.
"""
import argparse
import math
import os
import re
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import known_counts  # noqa: E402

INF = math.inf
FOUND = re.compile(r"[0-9a-f]{40}")
SHAPES = {
    "general": (16, 1, 1.3, 0.7, 16, 1),
    "sphere_inside": (16, 1, 1, 1, 16 / 1.8, 1),
    "subnormal": (5, 5e-324, 1e-160, 0, 1e-160, 1),
}
EXTREMES = {  # selector 243 and up: odd = INT32_MIN, even = INT32_MAX
    "largest_shell_bounded": (244, 1, 1.5, 2, 9.5, 1),
    "smallest_shell": (243, 1, 1, 1, INF, 1),
}


# The shaped record (tests/exactness/fuzz_count.cpp, namespace shaped): its kinds,
# knob bits and the encodings of its fields.
NEAR_POINT, GRAZING, AT_EXTREMES, SATURATED, ROUNDED_ROW = range(5)
AUTOMATIC, SSE2, AVX2 = 0, 1, 2
REFUSE_AVX2, LOW_CROSSOVER, GATE_OPEN, EARLY_AVX2, SHORT_STREAKS, SKEWED = 4, 8, 16, 32, 64, 128


def shell_word(n):
    """The word that shell_of reads as max_shell n (24 and up)."""
    return (n - 24) << 2 if n <= 40 else ((n - 41) << 2) | 1


def scale_word(exponent, mantissa=0):
    """2^exponent * (1 + mantissa / 4096), as scale_of reads it."""
    return (exponent + 8) << 12 | mantissa


def rho_word(rho, long_row=False):
    """The word that rounded_row reads as its disc's half-width: 8 to 607, or long, 600 to 16,982 (even)."""
    return (rho - 600) // 2 << 3 if long_row else (rho - 8) << 3 | 1


def record(kind, knobs=0, value=0, n=24, scales=((0, 0),) * 3, point=(0, 0, 0), ulps=0, offset=0, variant=0,
           extra=0, point_words=None, offset_byte=None):
    """One record, field by field (shaped::field); ulps and offset as near_surface reads them."""
    words = [scale_word(*s) for s in scales]
    return (bytes([kind, knobs, value]) + struct.pack("<H", shell_word(n)) + struct.pack("<3H", *words)
            + struct.pack("<3H", *(point_words or point))
            + bytes([(ulps + 8) % 16, 2, (offset + 8) % 40 if offset_byte is None else offset_byte, variant])
            + struct.pack("<H", extra))


def rounded_row(knobs, rho, rounding, grazing, shift, row_axis, ulps=0, value=0, long_row=False):
    """A rounded row: sums rounded to R / 2^rounding, the edge `shift` half-indices off."""
    return record(ROUNDED_ROW, knobs, value, point_words=(rho_word(rho, long_row), 0, 0), offset_byte=rounding - 2,
                  variant=row_axis << 6 | (32 if grazing else 0) | (shift + 8), ulps=ulps)


def shaped_seeds():
    flat = ((0, 0), (0, 1024), (3, 2048))      # z weighs 2^6 more: few rows along z
    flat_x = ((3, 0), (0, 512), (0, 0))        # x weighs most: rows along x
    square_tall = ((0, 0), (0, 0), (1, 0))     # x and y alike, z weighs twice: mirrored rows along z
    square_long = ((0, 1000), (0, 1000), (0, 0))  # x and y alike, z weighs less: mirrored rows along x
    seeds = {
        # Through a point, at the literal enumeration's sizes and at larger ones.
        "shaped_point_small": record(NEAR_POINT, n=36, scales=((0, 0), (0, 800), (1, 0)), point=(9, 6, 3)),
        "shaped_point_small_forced": record(NEAR_POINT, LOW_CROSSOVER | SSE2, 3, n=40, scales=flat,
                                            point=(11, 7, 1), ulps=-1),
        "shaped_point_z_rows": record(NEAR_POINT, n=900, scales=flat, point=(300, 200, 3), ulps=1),
        "shaped_point_x_rows": record(NEAR_POINT, AVX2, n=700, scales=flat_x, point=(2, 250, 100)),
        "shaped_point_refused": record(NEAR_POINT, REFUSE_AVX2 | EARLY_AVX2, 0, n=900, scales=flat,
                                       point=(300, 200, 3)),
        "shaped_point_streaks": record(NEAR_POINT, SHORT_STREAKS | GATE_OPEN, 1 << 5, n=800, scales=flat_x,
                                       point=(1, 300, 60), ulps=2),
        "shaped_point_skewed": record(NEAR_POINT, SKEWED | AVX2 | GATE_OPEN, 5, n=600, scales=flat,
                                      point=(150, 220, 2), ulps=-3),
        # Large calls (variant 15): some 30 rows (along z, or x) of discs inside the
        # octahedron, past the units after which the product's automatic
        # choice takes AVX2, in the exported function too.
        "shaped_point_large_z_rows": record(NEAR_POINT, n=3040, scales=((0, 0), (0, 0), (5, 410)),
                                            point=(1075, 0, 0), variant=15),
        "shaped_point_large_x_rows": record(NEAR_POINT, n=3040, scales=((5, 410), (0, 0), (0, 0)),
                                            point=(0, 1075, 0), variant=15),
        # Grazing the octahedron's face: the rows' boundaries along the near-cap band.
        "shaped_grazing_z_rows": record(GRAZING, n=800, scales=flat, offset=4),
        "shaped_grazing_x_rows": record(GRAZING, AVX2, n=700, scales=flat_x, offset=1),
        "shaped_grazing_forced": record(GRAZING, LOW_CROSSOVER | SSE2, 0, n=500, scales=flat, offset=6, ulps=1),
        "shaped_grazing_gate_open": record(GRAZING, GATE_OPEN, n=300, scales=flat_x, offset=10, ulps=-2),
        # At the exponent's extremes (variant: 0 subnormal weights, 1 near
        # overflow, 2 an infinite threshold, 3 one axis's weight alone
        # subnormal; 4 grazing, not through a point).
        "shaped_subnormal": record(AT_EXTREMES, n=300, scales=flat, point=(100, 80, 2), variant=0),
        "shaped_subnormal_grazing": record(AT_EXTREMES, AVX2, n=400, scales=flat_x, offset=2, variant=4 | 8),
        "shaped_near_overflow": record(AT_EXTREMES, n=500, scales=flat, point=(150, 120, 2), variant=1),
        "shaped_infinite_threshold": record(AT_EXTREMES, SSE2, n=500, scales=flat_x, point=(1, 150, 50), variant=2),
        "shaped_one_subnormal_axis": record(AT_EXTREMES, n=300, scales=flat, point=(100, 80, 2), variant=3 | 16),
        # Square floors (extra 1: the y weight is the x weight; 2: its
        # opposite), which the count mirrors: rows along z up to their
        # diagonals (z weighs more), with the kernels and without (a call too
        # small for them, from max_shell 64), and rows along x (z weighs
        # less); and at the literal enumeration's sizes with every gate open.
        "shaped_square_floor_z_rows": record(NEAR_POINT, n=900, scales=square_tall, point=(250, 250, 40), extra=1),
        "shaped_square_floor_z_rows_opposite": record(NEAR_POINT, AVX2, n=700, scales=square_tall,
                                                      point=(200, 150, 30), ulps=1, extra=2),
        "shaped_square_floor_z_small": record(NEAR_POINT, n=100, scales=square_tall, point=(6, 6, 2), extra=1),
        "shaped_square_floor_z_small_grazing": record(GRAZING, n=64, scales=square_tall, offset=30, extra=1),
        "shaped_square_floor_x_rows": record(NEAR_POINT, n=800, scales=square_long, point=(150, 150, 300),
                                             ulps=-1, extra=1),
        "shaped_square_floor_x_small": record(NEAR_POINT, SSE2, n=120, scales=square_long, point=(5, 5, 9), extra=2),
        "shaped_square_floor_gate_open": record(NEAR_POINT, GATE_OPEN | LOW_CROSSOVER, 2, n=36,
                                                scales=square_tall, point=(7, 7, 2), extra=1),
        # Rows along z that end where a row is empty: after a row of wide
        # diagonal (a flat room: few rows, each its whole floor), and after a
        # row whose diagonal is 0 (the ellipsoid's tip along z), both too
        # small for the kernels.
        "shaped_square_floor_flat_small": record(NEAR_POINT, n=100, scales=((0, 0), (0, 0), (5, 0)),
                                                 point=(30, 30, 0), extra=1),
        "shaped_square_floor_tip_small": record(NEAR_POINT, n=80, scales=square_tall, point=(0, 0, 10), extra=1),
    }
    # Counts past INT64_MAX: the whole first row at max_shell near INT32_MAX
    # (rows along x, or z), and the one-row wedge bisected to saturate in
    # its last stretch (eps = 5e4 + 8 * extra), with rows along each axis.
    seeds["shaped_saturated_row"] = record(SATURATED, variant=0)
    seeds["shaped_saturated_row_z"] = record(SATURATED, AVX2, scales=((0, 64), (0, 64), (0, 0)), variant=0)
    for axis, label in enumerate("xyz"):
        seeds["shaped_saturated_stretch_" + label] = record(SATURATED, axis % 3, variant=1 | axis << 2,
                                                            extra=20000 + 9000 * axis)
    seeds["shaped_saturated_beyond"] = record(SATURATED, SSE2, variant=2, ulps=3, extra=4000)
    seeds["shaped_saturated_short_tail"] = record(SATURATED, GATE_OPEN, variant=1, extra=500)
    # One row whose sums the rounding shapes (its term dwarfs the disc's),
    # grazing the octahedron's edge where the disc's slope is -1, or its
    # disc against the edge's end; rows along each axis.  Grazing, a column
    # of the column phase reaches the near-cap band, in each lane set: with
    # rows along x or y the sums are rounded to R / 2^8 term by term, and
    # the limits stay level where the disc falls steeply; with rows along z
    # the row's term comes last, and a rounding to R / 4 puts the split
    # (estimated from the whole room) above the slope -1 level.
    for axis, label in enumerate("xyz"):
        rounding = 2 if label == "z" else 8
        for kernel, lanes in ((SSE2, "sse2"), (AVX2, "avx2")):
            seeds["shaped_rounded_row_band_%s_%s" % (label, lanes)] = rounded_row(
                LOW_CROSSOVER | kernel, 580, rounding, True, 0, axis, ulps=-1, value=3)
        seeds["shaped_rounded_row_edge_" + label] = rounded_row(AUTOMATIC, 450, 5, False, 4 + axis, axis, ulps=1)
    # A long row through the exported function: past the units after which a
    # call asks for AVX2, so that the shipped library's AVX2 kernel runs.
    seeds["shaped_rounded_row_long"] = rounded_row(AUTOMATIC, 16800, 3, True, 2, 0, long_row=True)
    return seeds


def main():
    parser = argparse.ArgumentParser(prog="make_fuzz_corpus.py", description=__doc__.split("\n\n")[0].strip(),
                                     epilog="\n\n".join(__doc__.split("\n\n")[2:]),
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.parse_args()  # none but --help, which writes nothing
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fuzz_corpus")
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
    # Shaped calls (bytes 43 on, after a small call of max_shell -2 that
    # costs nothing; see `shaped` in tests/exactness/fuzz_count.cpp).
    for name, record in shaped_seeds().items():
        seeds[name] = bytes(43) + record
    os.makedirs(out, exist_ok=True)
    for old in os.listdir(out):
        if not FOUND.fullmatch(old):
            os.remove(os.path.join(out, old))
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
