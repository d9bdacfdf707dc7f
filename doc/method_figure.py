#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Draws doc/method.svg: one row of the search for a real call, with the
objects the proof in src/kernel/cut_row.h and src/count/run_loop.h talks about.

    /usr/bin/python3 doc/method_figure.py [OUT.svg]     (needs python3-matplotlib)

The call is max_shell N = 40, weights 1, 1, 1, radius 26 (the benchmark's
sphere_0.65 shape, small).  For the row a = 2i + 1 (i = 1) the script finds,
for each odd b = 2j + 1, the limit: the largest odd c = 2k + 1 that passes
the exact test ((sx2*a)*a + (sy2*b)*b) + (sz2*c)*c < T, capped at the cap
half-index m - j, m = (N - 2i) / 2.  Python floats are IEEE doubles and
Python does not fuse a multiply with an add, so this is the library's own
test, evaluated in its own order.  It draws
  - the staircase of limits, and its runs of equal limit;
  - the cap k = m - j and the near-cap band m - j - 3 < k <= m - j, where a
    column's heights reach its cap;
  - the cut stretch: columns with k <= m - j - 3, each adding 64 (k + 1);
  - the split where the boundary's slope is -1: the flat side taken by
    levels (one J(k) a level), the steep side by columns (one limit each).
The whole call's count comes from the literal enumeration below (and is
checked against the library when it can be loaded).
"""
import math
import os
import sys

import matplotlib
matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
from matplotlib.patches import Rectangle  # noqa: E402
from matplotlib.ticker import MaxNLocator  # noqa: E402

from figure_call import Call  # noqa: E402

N, WEIGHTS, RADIUS, RADIUS_SCALE = 40, (1.0, 1.0, 1.0), 26.0, 1.0
ROW = 1  # i: the row a = 2i + 1
plt.rcParams["svg.hashsalt"] = "count_reflections"  # the same SVG on every run


CALL = Call(N, WEIGHTS, RADIUS, RADIUS_SCALE)
passes = CALL.passes


def row_staircase(i):
    """(j, k, cap) for the row's columns: k the capped limit (-1: none)."""
    a = 2 * i + 1
    m = (N - 2 * i) // 2
    out = []
    for j in range(m + 1):
        b = 2 * j + 1
        cap = m - j
        k = -1
        while k + 1 <= cap and passes(a, b, 2 * (k + 1) + 1):
            k += 1
        out.append((j, k, cap))
    return m, out


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "method.svg")
    count = CALL.literal_count()
    checked = CALL.library_count()
    if checked is not None and checked != count:
        sys.exit(f"the library counts {checked}, the literal enumeration {count}")
    m, cols = row_staircase(ROW)
    a = 2 * ROW + 1
    # The split: where the continuous boundary c(b) = sqrt(T - a^2 - b^2) has
    # slope -1 (b = c for equal weights), in half-indices.
    t = (RADIUS * RADIUS_SCALE) ** 2
    b_split = math.sqrt((t - a * a) / 2)
    j_split = (b_split - 1) / 2

    fig, ax = plt.subplots(figsize=(11, 6.2))
    # Near-cap band and the cap.
    for j, _, cap in cols:
        low = max(cap - 2, 0) - 0.5
        ax.add_patch(Rectangle((j - 0.5, low), 1, cap + 0.5 - low, color="#f3d9a4", alpha=0.7, lw=0,
                               label="near-cap band: m − j − 3 < k ≤ m − j" if j == 0 else None))
    ax.plot([-0.5, m + 0.5], [m + 0.5, -0.5], color="#b07a00", lw=1.2, ls="--", label="cap: k = m − j")
    # Columns: cut (in the stretch) or not, by levels or by columns.
    runs = []
    for j, k, cap in cols:
        if runs and runs[-1][2] == k:
            runs[-1][1] = j
        else:
            runs.append([j, j, k])
    for j, k, cap in cols:
        if k < 0:
            continue
        cut = k <= m - j - 3
        if cut and j <= j_split:
            colour = "#4c72b0"
        elif cut:
            colour = "#55a868"
        else:
            colour = "#c9c9c9"
        ax.add_patch(Rectangle((j - 0.42, -0.5), 0.84, k + 1, color=colour, alpha=0.55, lw=0))
    # The levels on the flat side: one unit a level k, the columns
    # (J(k + 1), J(k)], ending at J(k).
    for j0, j1, k in runs:
        if k >= 0 and j1 <= j_split and k <= m - j1 - 3:
            ax.plot([j0 - 0.42, j1 + 0.42], [k + 0.2, k + 0.2], color="#1f3f77", lw=2.2)
            ax.plot([j1 + 0.42], [k + 0.2], marker="|", ms=9, color="#1f3f77")
    # The staircase itself, run by run.
    for n, (j0, j1, k) in enumerate(runs):
        ax.plot([j0 - 0.5, j1 + 0.5], [k + 0.5, k + 0.5], color="black", lw=1.4)
        if n + 1 < len(runs):
            ax.plot([j1 + 0.5, j1 + 0.5], [k + 0.5, runs[n + 1][2] + 0.5], color="black", lw=1.4)
    ax.axvline(j_split, color="#8c1c13", lw=1.2, ls=":")
    ax.text(j_split + 0.15, m * 0.97, "split: slope −1", color="#8c1c13", fontsize=9)
    # The legend's proxies.
    ax.add_patch(Rectangle((0, 0), 0, 0, color="#4c72b0", alpha=0.55, label="cut, by levels (flat side)"))
    ax.add_patch(Rectangle((0, 0), 0, 0, color="#55a868", alpha=0.55, label="cut, by columns (steep side)"))
    ax.add_patch(Rectangle((0, 0), 0, 0, color="#c9c9c9", alpha=0.55, label="near the cap: the run loop"))
    ax.plot([], [], color="black", lw=1.4, label="staircase: limit k, one step a run")
    ax.plot([], [], color="#1f3f77", lw=2.2, marker="|", label="a level k and its last column J(k)")
    cut_sum = sum(k + 1 for j, k, cap in cols if k <= m - j - 3)
    ax.set_xlim(-0.8, m + 0.8)
    ax.set_ylim(-0.8, m + 1.0)
    ax.set_xlabel("column j (b = 2j + 1)")
    ax.set_ylabel("limit k (c = 2k + 1, the largest that passes)")
    ax.set_title(f"One row of the search: a = {a} (i = {ROW}) of the call N = {N}, weights 1 1 1, radius {RADIUS:g}\n"
                 f"{len(runs)} runs; the cut columns add 64 × {cut_sum} = {64 * cut_sum} points; "
                 f"the whole call counts {count:,}", fontsize=10)
    ax.xaxis.set_major_locator(MaxNLocator(integer=True))
    ax.yaxis.set_major_locator(MaxNLocator(integer=True))
    ax.set_aspect("equal")
    ax.grid(True, color="#eeeeee", lw=0.6)
    ax.legend(loc="upper left", bbox_to_anchor=(1.02, 1.0), fontsize=8, framealpha=0.95)
    fig.tight_layout()
    # Cropped to what is drawn: the equal aspect leaves the axes narrower
    # than the figure, and the blank would stay on their left.
    fig.savefig(out, metadata={"Date": None}, bbox_inches="tight", pad_inches=0.1)
    print(f"wrote {out}: count {count}" + ("" if checked is None else " (the library agrees)"))


if __name__ == "__main__":
    main()
