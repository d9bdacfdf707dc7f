#!/usr/bin/env python3
"""Run the benchmark once and print the README's table.

    python3 bench/ratios.py build-bench/bench/count_benchmark [benchmark flags...]

Ratios compare the eight-pass count and the exported function measured in
the same run, on the same inputs.  With --benchmark_repetitions=N the
medians are used.
"""
import json
import subprocess
import sys


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    out = subprocess.run([sys.argv[1], "--benchmark_format=json", *sys.argv[2:]],
                         check=True, capture_output=True, text=True).stdout
    times = {}
    counts = {}
    runs = json.loads(out)["benchmarks"]
    if any(b.get("aggregate_name") == "median" for b in runs):
        runs = [b for b in runs if b.get("aggregate_name") == "median"]
    for b in runs:
        method, shape, shell = b["run_name"].split("/")[:3]
        scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
        times[(method, shape, int(shell))] = b["real_time"] * scale
        counts[(method, shape, int(shell))] = b.get("count")

    print("| shape | max_shell | eight-pass | exported | speed-up |")
    print("|---|---:|---:|---:|---:|")
    for (method, shape, shell), fast in sorted(times.items(), key=lambda kv: (kv[0][1], kv[0][2])):
        if method != "fast":
            continue
        slow = times.get(("eight_pass", shape, shell))
        ratio = f"{slow / fast:,.0f}x" if slow else ""
        slow_text = f"{slow * 1e3:,.1f} ms" if slow else ""
        print(f"| {shape} | {shell:,} | {slow_text} | {fast * 1e6:,.2f} us | {ratio} |")

    a, b = times.get(("fast", "sphere_inside", 2000)), times.get(("fast", "sphere_inside", 4000))
    if a and b:
        print(f"\nsphere_inside, max_shell 2000 -> 4000: time x{b / a:.2f} (max_shell^2 would be x4)")


if __name__ == "__main__":
    main()
