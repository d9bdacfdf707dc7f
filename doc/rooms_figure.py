#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Draws doc/rooms.svg: the image sources of a real room, from the library.

    /usr/bin/python3 doc/rooms_figure.py [OUT.svg]     (needs python3-matplotlib)

The room is 5 x 4 x 3 m (V = 60 m^3), the source in one corner and the
listener in the opposite corner, c = 343 m/s.  Left: the echo count, the
image sources of order at most 400 (where no count below 1 s grows any
more) whose path is shorter than c t, against the time t, beside
4 pi (c t)^3 / (3 V), the image rooms that fit in the sphere of radius c t.
Right: the image sources of each order at three times.  Every count is a
call of the library (count_reflections.count_image_sources, through
COUNT_REFLECTIONS_LIBRARY or the module's other ways to find it).
"""
import math
import os
import sys

import matplotlib
matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "python"))
import count_reflections  # noqa: E402

LENGTHS, SPEED, ORDER = (5.0, 4.0, 3.0), 343.0, 400
VOLUME = LENGTHS[0] * LENGTHS[1] * LENGTHS[2]
TIMES = [0.25 * (i + 1) / 250 for i in range(250)]  # up to 0.25 s
ORDER_TIMES = (0.04, 0.08, 0.16)
plt.rcParams["svg.hashsalt"] = "count_reflections"  # the same SVG on every run


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "rooms.svg")
    counts = [count_reflections.count_image_sources(lengths=LENGTHS, max_order=ORDER, time=t) for t in TIMES]
    volume_counts = [4 * math.pi * (SPEED * t) ** 3 / (3 * VOLUME) for t in TIMES]
    per_order = {t: count_reflections.count_image_sources_per_order(lengths=LENGTHS, max_order=40, time=t)
                 for t in ORDER_TIMES}
    # Order 40 holds every image source within 0.16 s (from order 28 on,
    # c t sqrt(1/Lx^2 + 1/Ly^2 + 1/Lz^2) + 3 bounds it): the orders add up
    # to the echo count.
    for t, by_order in per_order.items():
        whole = count_reflections.count_image_sources(lengths=LENGTHS, max_order=ORDER, time=t)
        if sum(by_order) != whole:
            sys.exit(f"the orders at {t} s add up to {sum(by_order)}, not the echo count {whole}")

    fig, (left, right) = plt.subplots(1, 2, figsize=(11, 4.4))
    left.step(TIMES, counts, where="post", color="#4c72b0", lw=1.4, label="image sources (the library's count)")
    left.plot(TIMES, volume_counts, color="#c44e52", lw=1.0, ls="--", label=r"$4\pi(ct)^3/(3V)$")
    left.set_xlabel("time t (s)")
    left.set_ylabel("echoes by time t")
    left.set_yscale("log")
    left.set_ylim(0.8, counts[-1] * 1.5)
    left.set_title("5 x 4 x 3 m, corner to corner, order <= 400", fontsize=10)
    left.legend(loc="lower right", fontsize=9)
    for t, colour in zip(ORDER_TIMES, ("#55a868", "#8172b2", "#dd8452")):
        last = max(k for k, n in enumerate(per_order[t]) if n > 0)
        right.plot(range(last + 2), per_order[t][:last + 2], marker="o", ms=3, lw=1.0, color=colour,
                   label=f"t = {t:g} s ({sum(per_order[t])} in all)")
    right.set_xlabel("reflection order")
    right.set_ylabel("image sources of that order")
    right.set_title("the same room, order by order", fontsize=10)
    right.legend(fontsize=9)
    fig.tight_layout()
    fig.savefig(out, format="svg", metadata={"Date": None})
    print(f"drawn {out}: {len(TIMES)} times, {counts[-1]} echoes by {TIMES[-1]:g} s "
          f"(the volume's {volume_counts[-1]:.0f}); per order at {ORDER_TIMES[1]:g} s: {per_order[ORDER_TIMES[1]][:15]}")


if __name__ == "__main__":
    main()
