#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Draws the benchmark plots of doc/performance.md from the benchmark's JSON output.

    build-bench/bench/count_benchmark --benchmark_out=build-bench/results.json --benchmark_out_format=json \\
        --benchmark_filter='^(exported|run_loop_alone|eight_pass)/' --benchmark_repetitions=3 ...
    /usr/bin/python3 bench/plots.py build-bench/results.json doc/     (needs python3-matplotlib)

writes doc/speedup.svg (the exported function's speed-up over the eight-pass
count, per shape, where the eight-pass count ran) and doc/cost.svg (the time
of one call against max_shell, per shape, for the exported function and
the run loop alone, the method before the kernels).  With --benchmark_repetitions the least
time of the repetitions is used, as bench/ratios.py does; run names are
METHOD/SHAPE/MAX_SHELL, as ratios.py reads them.
"""
import argparse
import json
import os
import sys

import arguments  # bench/arguments.py, beside this script

try:
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt  # noqa: E402
    plt.rcParams["svg.hashsalt"] = "count_reflections"  # the same SVG for the same data
except ImportError:  # --help still works; drawing says what is missing
    plt = None
SCALE = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
SHAPES = ("sphere_inside", "grazing", "sphere_0.65", "general", "elongated", "zero_weight")


def read(path):
    """{(method, shape, max_shell): seconds}, the least of the repetitions."""
    with open(path, encoding="utf-8") as f:
        runs = json.load(f)["benchmarks"]
    times = {}
    for b in runs:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "min":
            continue
        method, shape, shell = b["run_name"].split("/")[:3]
        key = (method, shape, int(shell))
        seconds = b["real_time"] * SCALE[b["time_unit"]]
        times[key] = min(seconds, times.get(key, seconds))
    return times


def machine(path):
    with open(path, encoding="utf-8") as f:
        context = json.load(f)["context"]
    return f"{context.get('num_cpus', '?')} CPUs at {context.get('mhz_per_cpu', '?')} MHz, {context.get('date', '')[:10]}"


def shapes_in(times):
    present = {s for _, s, _ in times}
    return [s for s in SHAPES if s in present] + sorted(present - set(SHAPES))


def speedup_plot(times, out, note):
    shapes = shapes_in(times)
    shells = sorted({n for m, _, n in times if m == "eight_pass"})
    fig, ax = plt.subplots(figsize=(9, 4.8))
    width = 0.8 / max(len(shells), 1)
    for n_index, n in enumerate(shells):
        xs, ys = [], []
        for s_index, shape in enumerate(shapes):
            slow, fast = times.get(("eight_pass", shape, n)), times.get(("exported", shape, n))
            if slow and fast:
                xs.append(s_index + (n_index - (len(shells) - 1) / 2) * width)
                ys.append(slow / fast)
        bars = ax.bar(xs, ys, width * 0.95, label=f"max_shell {n:,}")
        ax.bar_label(bars, labels=[f"{y:,.0f}×" for y in ys], fontsize=7, padding=2)
    ax.set_yscale("log")
    ax.set_xticks(range(len(shapes)), shapes)
    ax.set_ylabel("eight_pass / exported (speed-up)")
    ax.set_title(f"The exported function's speed-up over the eight-pass count\n({note})", fontsize=10)
    ax.legend(fontsize=8)
    ax.grid(True, axis="y", color="#eeeeee")
    fig.tight_layout()
    fig.savefig(out, metadata={"Date": None})


def cost_plot(times, out, note):
    shapes = shapes_in(times)
    fig, ax = plt.subplots(figsize=(9, 5.4))
    colours = plt.rcParams["axes.prop_cycle"].by_key()["color"]
    for index, shape in enumerate(shapes):
        colour = colours[index % len(colours)]
        for method, style, tag in (("exported", "-", ""), ("run_loop_alone", "--", None), ("eight_pass", ":", None)):
            points = sorted((n, t) for (m, s, n), t in times.items() if m == method and s == shape)
            if points:
                ax.plot([n for n, _ in points], [t for _, t in points], style, marker="o", ms=3,
                        color=colour, label=shape if method == "exported" else None)
    ax.plot([], [], "-", color="grey", label="exported")
    ax.plot([], [], "--", color="grey", label="run loop alone")
    ax.plot([], [], ":", color="grey", label="eight_pass")
    ax.set_xscale("log")
    ax.set_yscale("log")
    ax.set_xlabel("max_shell")
    ax.set_ylabel("seconds per call (least of the repetitions)")
    ax.set_title(f"Cost of one call against max_shell, per shape\n({note})", fontsize=10)
    ax.legend(fontsize=8, ncol=2)
    ax.grid(True, which="major", color="#eeeeee")
    fig.tight_layout()
    fig.savefig(out, metadata={"Date": None})


def main():
    parser = argparse.ArgumentParser(prog="plots.py", description=__doc__.split("\n\n")[0].strip(),
                                     epilog="\n\n".join(__doc__.split("\n\n")[1:]),
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("json", type=arguments.existing_file, help="the benchmark's JSON output")
    parser.add_argument("out_dir", help="where speedup.svg and cost.svg go")
    options = parser.parse_args()
    if os.path.exists(options.out_dir) and not os.path.isdir(options.out_dir):
        parser.error(f"argument out_dir: not a directory: {options.out_dir!r}")
    path, out_dir = options.json, options.out_dir
    try:
        times = read(path)
    except (ValueError, KeyError, TypeError, AttributeError) as error:  # ValueError: bad JSON
        parser.error(f"argument json: not Google Benchmark's JSON output ({type(error).__name__}: {error}): {path!r}")
    if not times:
        sys.exit(f"{path}: no benchmark runs")
    if plt is None:
        sys.exit("plots.py needs matplotlib (apt-get install python3-matplotlib; run it with /usr/bin/python3)")
    note = machine(path)
    os.makedirs(out_dir, exist_ok=True)
    speedup_plot(times, os.path.join(out_dir, "speedup.svg"), note)
    cost_plot(times, os.path.join(out_dir, "cost.svg"), note)
    print(f"wrote {out_dir}/speedup.svg and {out_dir}/cost.svg")


if __name__ == "__main__":
    main()
