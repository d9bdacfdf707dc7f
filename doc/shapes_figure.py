#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Draws doc/shapes.svg: the two bodies a call sets, and the points they share.

    /usr/bin/python3 doc/shapes_figure.py [OUT.svg]     (needs python3-matplotlib)

The call is max_shell N = 6, weights (1, 1.4, 0.8), radius 7, radius_scale 1.
Left: the octahedron |X| + |Y| + |Z| <= N that max_shell sets, the ellipsoid
((sx2*x)*x + (sy2*y)*y) + (sz2*z)*z < T that the weights and the radius set
(semi-axes r / |weight|: 7, 5 and 8.75, here cut by the octahedron), and the
counted points.  Right: the slice Z = 0, point by point: a point counts when
its odd coordinates (u = 2*ceil(U/2) - 1) lie strictly inside, so each odd
pair inside the ellipse takes the 2 x 2 points that map to it.  The test
is the library's own, in its order (Python floats are IEEE doubles, and
Python fuses no multiply with an add); the call's count is the literal
enumeration's, checked against the library when it can be loaded.
"""
import math
import os
import sys

import matplotlib
matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
from matplotlib.patches import Ellipse, Polygon, Rectangle  # noqa: E402
from mpl_toolkits.mplot3d.art3d import Poly3DCollection  # noqa: E402

from figure_call import Call, odd  # noqa: E402

N, WEIGHTS, RADIUS, RADIUS_SCALE = 6, (1.0, 1.4, 0.8), 7.0, 1.0
plt.rcParams["svg.hashsalt"] = "count_reflections"  # the same SVG on every run


CALL = Call(N, WEIGHTS, RADIUS, RADIUS_SCALE)
passes = CALL.passes


def octahedron(ax):
    v = [(N, 0, 0), (-N, 0, 0), (0, N, 0), (0, -N, 0), (0, 0, N), (0, 0, -N)]
    faces = [[v[a], v[b], v[c]] for a in (0, 1) for b in (2, 3) for c in (4, 5)]
    ax.add_collection3d(Poly3DCollection(faces, facecolor="#f3d9a4", edgecolor="#b07a00", alpha=0.18, lw=0.8))


def ellipsoid(ax, semi):
    steps = 40
    us = [math.pi * i / steps for i in range(steps + 1)]
    vs = [2 * math.pi * j / steps for j in range(steps + 1)]
    xs = [[semi[0] * math.sin(u) * math.cos(v) for v in vs] for u in us]
    ys = [[semi[1] * math.sin(u) * math.sin(v) for v in vs] for u in us]
    zs = [[semi[2] * math.cos(u) for v in vs] for u in us]
    import numpy
    ax.plot_wireframe(numpy.array(xs), numpy.array(ys), numpy.array(zs), color="#4c72b0", lw=0.4, alpha=0.45,
                      rstride=4, cstride=4)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "shapes.svg")
    every = list(CALL.points())
    count = sum(p[3] for p in every)
    checked = CALL.library_count()
    if checked is not None and checked != count:
        sys.exit(f"the library counts {checked}, the literal enumeration {count}")
    r = RADIUS * RADIUS_SCALE
    semi = [r / abs(w) for w in WEIGHTS]

    fig = plt.figure(figsize=(12, 6.4))
    ax = fig.add_subplot(1, 2, 1, projection="3d")
    octahedron(ax)
    ellipsoid(ax, semi)
    inside = [p for p in every if p[3]]
    ax.scatter([p[0] for p in inside], [p[1] for p in inside], [p[2] for p in inside], s=4, color="#55a868",
               depthshade=False)
    reach = max(semi + [N]) * 0.85
    for set_limit in (ax.set_xlim, ax.set_ylim, ax.set_zlim):
        set_limit(-reach, reach)
    ax.set_box_aspect((1, 1, 1))
    ax.set_xlabel("X")
    ax.set_ylabel("Y")
    ax.set_zlabel("Z")
    ax.set_title(f"the octahedron |X|+|Y|+|Z| ≤ {N} (max_shell), the ellipsoid of\n"
                 f"weights {WEIGHTS[0]:g}, {WEIGHTS[1]:g}, {WEIGHTS[2]:g} and radius {r:g} "
                 f"(semi-axes {semi[0]:g}, {semi[1]:g}, {semi[2]:g}), and the {count} points counted",
                 fontsize=10)
    ax.view_init(elev=22, azim=-58)

    ax = fig.add_subplot(1, 2, 2)
    ax.add_patch(Polygon([(N, 0), (0, N), (-N, 0), (0, -N)], closed=True, facecolor="#f3d9a4", alpha=0.35,
                         edgecolor="#b07a00", lw=1.2, label=f"octahedron, Z = 0: |X| + |Y| ≤ {N}"))
    # At Z = 0 the odd z is -1: the slice of the ellipsoid is the ellipse
    # sx2 x^2 + sy2 y^2 < T - sz2, in odd coordinates.
    rest = r * r - WEIGHTS[2] ** 2
    ax.add_patch(Ellipse((0, 0), 2 * math.sqrt(rest) / WEIGHTS[0], 2 * math.sqrt(rest) / WEIGHTS[1], fill=False,
                         edgecolor="#4c72b0", lw=1.4, label="ellipsoid at odd z = −1, in odd coordinates"))
    # Each odd pair (x, y) stands for the 2 x 2 points X in {x, x + 1},
    # Y in {y, y + 1}: the pairs inside, shaded, are what the slice counts.
    for x in range(-N - 1, N + 1, 2):
        for y in range(-N - 1, N + 1, 2):
            if passes(x, y, -1):
                ax.add_patch(Rectangle((x - 0.42, y - 0.42), 1.84, 1.84, facecolor="#55a868", alpha=0.13, lw=0,
                                       label="the 2 × 2 points of an odd pair inside" if (x, y) == (1, 1) else None))
    slice_points = [p for p in every if p[2] == 0]
    for verdict, colour, label in ((True, "#55a868", "counted"), (False, "#c44e52", "not counted")):
        chosen = [p for p in slice_points if p[3] == verdict]
        ax.scatter([p[0] for p in chosen], [p[1] for p in chosen], s=28, color=colour, label=label, zorder=3,
                   marker="o" if verdict else "x")
    for p in slice_points:
        if p[0] in (2, 3) and p[1] == 0:
            ax.annotate(f"X = {p[0]}: odd x = {odd(p[0])}", (p[0], p[1]), textcoords="offset points",
                        xytext=(6, -14 if p[0] == 2 else 8), fontsize=8)
    ax.set_aspect("equal")
    ax.set_xlim(-N - 1.5, N + 1.5)
    ax.set_ylim(-N - 1.5, N + 1.5)
    ax.set_xlabel("X (and odd x = 2⌈X/2⌉ − 1)")
    ax.set_ylabel("Y")
    ax.grid(True, lw=0.3, alpha=0.5)
    ax.set_title("the slice Z = 0: a point counts when its odd coordinates\n"
                 "lie strictly inside the ellipsoid", fontsize=10)
    ax.legend(loc="upper center", bbox_to_anchor=(0.5, -0.13), ncol=2, fontsize=8, frameon=False)
    fig.suptitle(f"count_reflections_shoebox_test({N}, {WEIGHTS[0]:g}, {WEIGHTS[1]:g}, {WEIGHTS[2]:g}, "
                 f"{RADIUS:g}, {RADIUS_SCALE:g}) = {count}", fontsize=12, y=0.98)
    fig.subplots_adjust(left=0.02, right=0.98, top=0.84, bottom=0.17, wspace=0.12)
    fig.savefig(out, metadata={"Date": None})
    print(f"{out}: count {count}" + ("" if checked is None else ", the library agrees"))


if __name__ == "__main__":
    main()
