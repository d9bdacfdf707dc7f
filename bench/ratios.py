#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Run the benchmark once and print the README's table.

    python3 bench/ratios.py build-bench/bench/count_benchmark [benchmark flags...]

Every column comes from the same run, on the same inputs: the eight-pass
count (the definition), the exported function, and a baseline build of the
library when COUNT_REFLECTIONS_BASELINE names one.  With
--benchmark_repetitions=N the medians are used.
"""
import json
import subprocess
import sys


def show(seconds):
    if seconds is None:
        return ""
    if seconds >= 1e-3:
        return f"{seconds * 1e3:,.2f} ms"
    if seconds >= 1e-6:
        return f"{seconds * 1e6:,.2f} us"
    return f"{seconds * 1e9:,.1f} ns"


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    out = subprocess.run([sys.argv[1], "--benchmark_format=json", *sys.argv[2:]],
                         check=True, capture_output=True, text=True).stdout
    runs = json.loads(out)["benchmarks"]
    if any(b.get("aggregate_name") == "median" for b in runs):
        runs = [b for b in runs if b.get("aggregate_name") == "median"]
    times, counts = {}, {}
    for b in runs:
        method, shape, shell = b["run_name"].split("/")[:3]
        scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
        times[(method, shape, int(shell))] = b["real_time"] * scale
        counts[(method, shape, int(shell))] = b.get("count")
    with_baseline = any(m == "baseline" for m, _, _ in times)
    head = "| shape | max_shell | eight-pass | exported | eight-pass / exported |"
    rule = "|---|---:|---:|---:|---:|"
    if with_baseline:
        head += " baseline | exported / baseline |"
        rule += "---:|---:|"
    print(head)
    print(rule)
    for (method, shape, shell), fast in sorted(times.items(), key=lambda kv: (kv[0][1], kv[0][2])):
        if method != "fast":
            continue
        slow = times.get(("eight_pass", shape, shell))
        row = f"| {shape} | {shell:,} | {show(slow)} | {show(fast)} | {f'{slow / fast:,.0f}x' if slow else ''} |"
        for other in ("eight_pass", "baseline"):
            c = counts.get((other, shape, shell))
            if c is not None and c != counts[(method, shape, shell)]:
                sys.exit(f"{shape} {shell}: {other} counted {c}, exported {counts[(method, shape, shell)]}")
        if with_baseline:
            base = times.get(("baseline", shape, shell))
            row += f" {show(base)} | {f'{fast / base:.2f}' if base else ''} |"
        print(row)


if __name__ == "__main__":
    main()
