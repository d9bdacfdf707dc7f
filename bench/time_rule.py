#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The work bound's time rule, measured: nanoseconds per instruction.

    python3 bench/time_rule.py BUILD_DIR [--calls FILE] [--least INSTRUCTIONS] [--cpu N] [-j N] [--first K]

For each call of tests/cost/work_bound_calls.txt (or FILE) of at least
--least instructions (default 20,000; smaller calls are mostly the call's
own overhead), callgrind counts the instructions of the shipped library
(BUILD_DIR/libcount_reflections.so) inside the exported function
(bench/callgrind.py, -j N at once), then BUILD_DIR/bench/one_call times it
natively, pinned to core --cpu (default 0) with taskset, the least of as
many calls as make about 0.2 s.  It prints, for each call, the instructions,
the time, ns per instruction and ns per instruction of the bound
(BUILD_DIR/tests/cost/work_bound_of), and then the range of ns per
instruction: the time rule in the header is a ceiling over that range.

With --first K, every call of the file (whatever its size) is also made as
the first call of K fresh processes (one_call --time --calls 1), and the
script prints the most by which such a first call, whose code the process
reads in as it runs, passes the rule's 0.2 ns per instruction of its bound:
what the rule allows a first call beyond that.
"""
import argparse
import concurrent.futures
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import callgrind  # noqa: E402  bench/callgrind.py, beside this script


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("build")
    p.add_argument("--calls", default=os.path.join(HERE, "..", "tests", "cost", "work_bound_calls.txt"))
    p.add_argument("--least", type=float, default=20000)
    p.add_argument("--cpu", type=int, default=0)
    p.add_argument("-j", "--jobs", type=int, default=2)
    p.add_argument("--first", type=int, default=0, metavar="K")
    a = p.parse_args()
    one_call, lib = callgrind.build_paths(a.build)
    with open(a.calls, encoding="utf-8") as f:
        calls = [line.split()[:7] for line in f if line.strip() and not line.startswith("#")]
    of = os.path.join(os.path.abspath(a.build), "tests", "cost", "work_bound_of")
    out = subprocess.run([of], input="".join(" ".join(c) + "\n" for c in calls), capture_output=True, text=True,
                         check=True).stdout
    bound = {name: float.fromhex(value) for name, value in (line.split() for line in out.splitlines())}
    with concurrent.futures.ThreadPoolExecutor(max(1, a.jobs)) as pool:
        counted = list(pool.map(lambda c: callgrind.instructions(one_call, lib, c[1:])[1], calls))
    rates = []
    print("| call | instructions | time | ns / instruction | ns / bound |")
    print("|---|---:|---:|---:|---:|")
    for c, n in zip(calls, counted):
        if n < a.least:
            continue
        k = max(1, min(200, int(2e8 / n)))
        run = subprocess.run(["taskset", "-c", str(a.cpu), one_call, lib, "--time", "--calls", str(k), *c[1:]],
                             capture_output=True, text=True, check=True)
        seconds = float(run.stdout.split()[1])
        rates.append(seconds * 1e9 / n)
        print(f"| {c[0]} | {n:,.0f} | {seconds * 1e6:,.2f} us | {rates[-1]:.3f} | {seconds * 1e9 / bound[c[0]]:.4f} |")
    print(f"\n{len(rates)} calls: {min(rates):.3f} to {max(rates):.3f} ns per instruction")
    if a.first > 0:
        worst = None
        for c in calls:
            for _ in range(a.first):
                run = subprocess.run(["taskset", "-c", str(a.cpu), one_call, lib, "--time", "--calls", "1", *c[1:]],
                                     capture_output=True, text=True, check=True)
                past = float(run.stdout.split()[1]) - 0.2e-9 * bound[c[0]]
                if worst is None or past > worst[0]:
                    worst = (past, c[0])
        print(f"first calls ({a.first} fresh processes a call): at most {worst[0] * 1e6:.1f} us past 0.2 ns an "
              f"instruction of the bound ({worst[1]})")


if __name__ == "__main__":
    main()
