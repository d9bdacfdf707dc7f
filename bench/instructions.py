#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Callgrind instruction counts of the exported function, shape by shape.

    python3 bench/instructions.py BUILD_DIR [--baseline LIB] [--library NAME=LIB ...]
                                  [--shapes REGEX] [--max-seconds S] [--calls K] [-j N]

Every call of bench/count_benchmark.cpp (`count_benchmark --shapes`), small
ones included, is made by BUILD_DIR/bench/one_call, which loads one build of
the library and calls it, under callgrind counting inside the exported
function only (bench/callgrind.py): the firm figure, repeatable to the
instruction, where times drift by tens of percent.  The builds:

    exported   BUILD_DIR/libcount_reflections.so, the shipped library;
    run_loop_alone  BUILD_DIR/bench/libcount_reflections_run_loop_alone.so;
    NAME       each --library NAME=LIB (for example sse2=BUILD_DIR/bench/libcount_reflections_sse2.so);
    baseline   --baseline LIB, for example a build of an earlier commit.

The table gives the instructions of one call (the total of --calls K calls
over K), the ratio of each build to the run loop alone and to the baseline,
and flags every call where the shipped library runs more than 2 % over the
run loop alone.  --shapes picks calls by a regular expression on
"shape/max_shell" (re.search).  Each call is first made natively, once per
build; a call whose slowest build would take more than --max-seconds under
valgrind (about 60 times native) is skipped and listed.  The counts of the
builds must agree, or the script stops.
"""
import argparse
import concurrent.futures
import os
import re
import subprocess
import sys

import callgrind  # bench/callgrind.py, beside this script

VALGRIND_SLOWDOWN = 60.0  # callgrind's time over native, roughly, for this code
FLAG = 1.02  # the shipped library may cost at most this much over the run loop alone


def shapes(build):
    out = subprocess.run([os.path.join(build, "bench", "count_benchmark"), "--shapes"],
                         check=True, capture_output=True, text=True).stdout
    calls = []
    for line in out.splitlines():
        name, shell, *reals = line.split()
        calls.append((name, int(shell), reals + ["1"]))
    return calls


def native_seconds(one_call, lib, args, limit):
    """Seconds of one native call, or None when it takes longer than limit."""
    try:
        out = subprocess.run([one_call, lib, "--time", *args], check=True, capture_output=True,
                             text=True, timeout=limit + 1.0).stdout.split()
    except subprocess.TimeoutExpired:
        return None
    return float(out[1])


def instructions(one_call, lib, args, calls):
    """(count, instructions of one call) under callgrind; stops the script on a failure."""
    try:
        return callgrind.instructions(one_call, lib, args, calls)
    except callgrind.CallgrindError as e:
        sys.exit(str(e))


def show(n):
    if n >= 1e9:
        return f"{n / 1e9:,.2f} G"
    if n >= 1e6:
        return f"{n / 1e6:,.2f} M"
    if n >= 1e4:
        return f"{n / 1e3:,.1f} k"
    return f"{n:,.0f}"


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("build")
    p.add_argument("--baseline", help="another build of the library, for the last columns")
    p.add_argument("--library", action="append", default=[], metavar="NAME=LIB", help="a further build, as a column")
    p.add_argument("--shapes", default="", help="regular expression on shape/max_shell")
    p.add_argument("--max-seconds", type=float, default=60.0, help="skip calls longer than this under valgrind")
    p.add_argument("--calls", type=int, default=1, help="calls per valgrind run (their instructions averaged)")
    p.add_argument("-j", "--jobs", type=int, default=max(1, (os.cpu_count() or 2) // 2))
    a = p.parse_args()

    build = os.path.abspath(a.build)
    one_call, shipped = callgrind.build_paths(build)
    libs = [("exported", shipped),
            ("run_loop_alone", os.path.join(build, "bench", "libcount_reflections_run_loop_alone.so"))]
    for entry in a.library:
        name, _, path = entry.partition("=")
        libs.append((name, os.path.abspath(path)))
    if a.baseline:
        libs.append(("baseline", os.path.abspath(a.baseline)))
    for _, path in libs:
        if not os.path.exists(path):
            sys.exit(f"no library at {path}")

    chosen = [c for c in shapes(build) if re.search(a.shapes, f"{c[0]}/{c[1]}")]
    limit = a.max_seconds / VALGRIND_SLOWDOWN
    with concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
        native = {(c[0], c[1], name): pool.submit(native_seconds, one_call, path, [str(c[1]), *c[2]], limit)
                  for c in chosen for name, path in libs}
        native = {k: f.result() for k, f in native.items()}
        kept, skipped = [], []
        for c in chosen:
            secs = [native[(c[0], c[1], name)] for name, _ in libs]
            if any(s is None or s * VALGRIND_SLOWDOWN * a.calls > a.max_seconds for s in secs):
                skipped.append(c)
            else:
                kept.append(c)
        runs = {(c[0], c[1], name): pool.submit(instructions, one_call, path, [str(c[1]), *c[2]], a.calls)
                for c in kept for name, path in libs}
        runs = {k: f.result() for k, f in runs.items()}

    names = [name for name, _ in libs]
    refs = [r for r in ("run_loop_alone", "baseline") if r in names]
    head = ["shape", "max_shell", "count"] + names
    head += [f"{n} / {r}" for r in refs for n in names if n != r]
    print("| " + " | ".join(head) + " |")
    print("|---|" + "---:|" * (len(head) - 1))
    flagged = []
    for name, shell, _ in kept:
        got = {n: runs[(name, shell, n)] for n in names}
        counts = {n: got[n][0] for n in names}
        if len(set(counts.values())) != 1:
            sys.exit(f"{name}/{shell}: the builds' counts differ: {counts}")
        cells = [name, f"{shell:,}", f"{counts['exported']:,}"] + [show(got[n][1]) for n in names]
        for r in refs:
            for n in names:
                if n == r:
                    continue
                q = got[n][1] / got[r][1] if got[r][1] else float("nan")
                cell = f"{q:.3f}"
                if n == "exported" and r == "run_loop_alone" and q > FLAG:
                    cell = f"**{cell}**"
                    flagged.append(f"{name}/{shell} ({(q - 1) * 100:+.1f} %)")
                cells.append(cell)
        print("| " + " | ".join(cells) + " |")
    print()
    print(f"Above +{(FLAG - 1) * 100:.0f} % over the run loop alone: " + (", ".join(flagged) if flagged else "none"))
    if skipped:
        print(f"Skipped (over {a.max_seconds:g} s under valgrind): " +
              ", ".join(f"{n}/{s}" for n, s, _ in skipped))


if __name__ == "__main__":
    main()
