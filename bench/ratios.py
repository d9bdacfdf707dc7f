#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Run the benchmark once and print the table of times of doc/performance.md.

    python3 bench/ratios.py [--rounds N] build-bench/bench/count_benchmark [benchmark flags...]
    python3 bench/ratios.py --help

Every column comes from the same process, on the same inputs: the exported
function, the run loop alone, each kernel forced (AVX2 and AVX-512 where
the CPU has them), the
eight-pass count where it is feasible, and a baseline build of the library
when COUNT_REFLECTIONS_BASELINE names one.  The benchmark runs shape by
shape, each call once per method in turn, N times over (count_benchmark
--rounds=N, 5 by default), so that a drift of the machine's speed falls on
every method alike; the least time of the N is used (noise on a shared
machine only adds).  The ratios are times over the run loop alone's (below
1 is faster), and the exported function's over the baseline's.  Counts that
differ between methods stop the script.  Instructions, not times, are the
firm figure: see bench/instructions.py.
"""
import argparse
import json
import os
import subprocess
import sys

import arguments  # bench/arguments.py, beside this script

METHODS = ("exported", "run_loop_alone", "sse2", "avx2", "avx512", "eight_pass", "baseline")
SHAPES = ("sphere_inside", "grazing", "sphere_0.65", "general", "elongated", "general_rising", "zero_weight",
          "sphere_radius_100000", "sphere_2000", "overflow_2000", "subnormal_2000", "sphere_22000",
          "overflow_22000", "subnormal_22000", "octahedron", "bounded_radius_400", "small", "bounded_radius_2")


def show(seconds):
    if seconds is None:
        return ""
    if seconds >= 1.0:
        return f"{seconds:,.2f} s"
    if seconds >= 1e-3:
        return f"{seconds * 1e3:,.2f} ms"
    if seconds >= 1e-6:
        return f"{seconds * 1e6:,.2f} us"
    return f"{seconds * 1e9:,.1f} ns"


def ratio(a, b):
    if a is None or b is None:
        return ""
    r = a / b
    return f"{r:,.0f}x" if r >= 100 else f"{r:.2f}x"


def executable(text):
    if not (os.path.isfile(text) and os.access(text, os.X_OK)):
        raise argparse.ArgumentTypeError(f"not an executable file: {text!r}")
    return text


def main():
    parser = argparse.ArgumentParser(prog="ratios.py", description=__doc__.split("\n\n")[0].strip(),
                                     epilog="\n\n".join(__doc__.split("\n\n")[2:]),
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rounds", type=arguments.positive_int, default=5,
                        help="interleaved runs of every call, the least time kept (default 5)")
    parser.add_argument("benchmark", type=executable, help="the benchmark program (build-bench/bench/count_benchmark)")
    parser.add_argument("flags", nargs=argparse.REMAINDER, help="Google Benchmark's flags, passed on")
    options = parser.parse_args()
    args = [options.benchmark, *options.flags]
    if any(flag.startswith("--rounds") or flag.startswith("--benchmark_format") for flag in options.flags):
        parser.error("--rounds and --benchmark_format are this script's to give (put --rounds first)")
    rounds = options.rounds
    try:
        out = subprocess.run([args[0], f"--rounds={rounds}", "--benchmark_format=json", *args[1:]],
                             check=True, capture_output=True, text=True).stdout
    except OSError as error:
        sys.exit(f"ratios.py: cannot run {args[0]}: {error.strerror}")
    except subprocess.CalledProcessError as error:
        sys.exit(f"ratios.py: {args[0]} failed (exit status {error.returncode}):\n{error.stderr}")
    runs = [b for b in json.loads(out)["benchmarks"] if b.get("run_type", "iteration") == "iteration"]
    times, counts, order = {}, {}, []
    for b in runs:
        method, shape, shell = b["run_name"].split("/")[:3]
        scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
        key = (shape, int(shell))
        t = b["real_time"] * scale
        if (method, key) not in times or t < times[(method, key)]:
            times[(method, key)] = t
        counts[(method, key)] = b.get("count")
        if key not in order:
            order.append(key)
    present = [m for m in METHODS if any((m, k) in times for k in order)]
    # Each method's least time over the run loop alone's, and the exported
    # function's over the baseline's.
    pairs = [(m, "run_loop_alone") for m in present if m != "run_loop_alone"] + [("exported", "baseline")]
    pairs = [(a, b) for a, b in pairs if a in present and b in present]
    head = ["shape", "max_shell"] + present + [f"{a} / {b}" for a, b in pairs]
    print("| " + " | ".join(head) + " |")
    print("|---|" + "---:|" * (len(head) - 1))
    shape_order = [s for s in SHAPES if any(k[0] == s for k in order)]
    shape_order += sorted({k[0] for k in order} - set(shape_order))
    for key in sorted(order, key=lambda k: (shape_order.index(k[0]), k[1])):
        reference = counts.get(("exported", key))
        for m in present:
            c = counts.get((m, key))
            if c is not None and reference is not None and c != reference:
                sys.exit(f"{key}: {m} counted {c:.0f}, exported {reference:.0f}")
        cells = [key[0], f"{key[1]:,}"] + [show(times.get((m, key))) for m in present]
        cells += [ratio(times.get((a, key)), times.get((b, key))) for a, b in pairs]
        print("| " + " | ".join(cells) + " |")


if __name__ == "__main__":
    sys.exit(main())
