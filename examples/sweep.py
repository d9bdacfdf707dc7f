#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Sweeps a range of radii over a thread pool, one call of
count_reflections.shoebox_test a radius.

    python3 examples/sweep.py [--threads N] [--weights SX SY SZ] [FROM TO STEP]

For each radius r from FROM to TO (inclusive) in steps of STEP (10 to 100
by 10 without them), it counts the points of the ellipsoid of the weights
(1, 1, 1 without --weights: a sphere), in an octahedron that holds it
whole, and prints each count beside the ellipsoid's volume in points,
4/3 pi times its three semi-axes r / |weight|.  The library releases
Python's lock (the GIL) for the length of each call, so the calls of a
thread pool run at once on as many cores; the counts come back in the
order of the radii, whatever the order the threads finish in.
"""
import argparse
import concurrent.futures
import math
import os
import sys


def positive_real(text):
    value = float(text)
    if not value > 0 or math.isinf(value):
        raise argparse.ArgumentTypeError(f"not a positive finite real: {text!r}")
    return value


def weight(text):
    value = float(text)
    if not value > 0 or math.isinf(value):
        raise argparse.ArgumentTypeError(f"not a positive finite weight: {text!r}")
    return value


def whole_octahedron(radius, weights):
    """A max_shell whose octahedron holds the whole ellipsoid: its face lies
    at distance N / sqrt(3), and every point of the ellipsoid within
    sqrt(a^2 + b^2 + c^2) of the centre; two more for the odd coordinates."""
    return math.ceil(math.sqrt(sum((radius / w) ** 2 for w in weights))) + 2


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--threads", type=int, default=os.cpu_count() or 1, help="threads of the pool")
    parser.add_argument("--weights", type=weight, nargs=3, default=[1.0, 1.0, 1.0], metavar=("SX", "SY", "SZ"))
    parser.add_argument("range", type=positive_real, nargs="*", metavar="FROM TO STEP",
                        help="the radii: FROM, FROM + STEP, ... up to TO (10 100 10 without them)")
    args = parser.parse_args(argv)
    if args.range and len(args.range) != 3:
        parser.error("give FROM TO STEP, or none of them")
    if args.threads < 1:
        parser.error(f"--threads must be at least 1, not {args.threads}")
    start, stop, step = args.range or (10.0, 100.0, 10.0)
    import count_reflections  # after the arguments: --help needs no library

    radii = [start + i * step for i in range(int(math.floor((stop - start) / step + 1e-9)) + 1)]

    def count(radius):
        return count_reflections.shoebox_test(whole_octahedron(radius, args.weights), *args.weights, radius, 1.0)

    with concurrent.futures.ThreadPoolExecutor(max_workers=args.threads) as pool:
        counts = list(pool.map(count, radii))
    for radius, points in zip(radii, counts):
        semi_axes = [radius / w for w in args.weights]
        volume = 4.0 / 3.0 * math.pi * semi_axes[0] * semi_axes[1] * semi_axes[2]
        print(f"radius {radius:g}: {points} points, the volume {volume:.1f}, ratio {points / volume:.4f}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
