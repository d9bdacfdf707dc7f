#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The numbers of the README's *Rooms* against the library and the room
reading's table (tests/exactness/rooms.txt, whose counts
tests/exactness/room_test.cpp checks against the image sources):

- the worked room's counts for N = 0, 1, 2, ... and their differences, the
  image sources of each order, and the order from which the count no
  longer grows;
- each row of the late echoes' table: the path c t, the count at order
  400, 4 pi (c t)^3 / (3 V) rounded, and the order from which the count no
  longer grows (the count there is the count at order 400, one order less
  counts less, and the bound c t sqrt(1/Lx^2 + 1/Ly^2 + 1/Lz^2) + 3 holds);
- the Python call the section gives, and the corner-to-corner count of
  *Other positions*.

Every count must be the library's (through the module) and a row of the
table.  Usage: readme_rooms.py README (with PYTHONPATH and
COUNT_REFLECTIONS_LIBRARY set as for the module's tests).
"""
import math
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "exactness"))
import count_reflections  # noqa: E402
import known_counts  # noqa: E402

ROOM, SPEED = (5.0, 4.0, 3.0), 343.0


def numbers(text):
    return [int(n.replace(",", "")) for n in re.findall(r"\d[\d,]*", text)]


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    with open(sys.argv[1], encoding="utf-8") as f:
        text = f.read()
    start = text.index("## Rooms\n")
    rooms = text[start:text.index("\n## ", start + 1)]
    words = " ".join(rooms.split())
    table = {(case.lengths, case.order, case.time, case.speed): case.count for case in known_counts.read_rooms()}
    problems, checked = [], 0

    def count(order, time):
        return count_reflections.count_image_sources(lengths=ROOM, max_order=order, time=time, speed_of_sound=SPEED)

    def expect(what, got, want):
        nonlocal checked
        checked += 1
        if got != want:
            problems.append(f"{what}: the README says {want}, it is {got}")

    def tabled(order, time, value):
        if table.get((ROOM, order, time, SPEED)) != value:
            problems.append(f"{value} image sources at order {order} within {time} s: not a row of rooms.txt")

    worked = re.search(r"Within t = ([\d.]+) s .*? for N = 0, 1, 2, \.\.\. gives ([\d, ]+): by differences, "
                       r"the image sources of order 0, 1, 2, \.\.\. are ([\d, ]+)\. From order (\d+) on", words)
    if not worked:
        problems.append("the worked room's sentence is not found")
    else:
        time, totals, per_order, still = float(worked.group(1)), numbers(worked.group(2)), \
            numbers(worked.group(3)), int(worked.group(4))
        for order, total in enumerate(totals):
            expect(f"the count at order {order} within {time} s", count(order, time), total)
            tabled(order, time, total)
        expect("the image sources of each order", [n - before for n, before in zip(totals, [0] + totals[:-1])],
               per_order)
        expect("the order from which the count no longer grows",
               min(k for k in range(len(totals)) if count(k, time) == count(400, time)), still)

    rows = re.findall(r"^\| ([\d.]+) s \| ([\d.]+) m \| ([\d,]+) \| ([\d,]+) \| (\d+) \|$", rooms, re.M)
    if len(rows) < 3:
        problems.append(f"the late echoes' table has {len(rows)} rows")
    volume = ROOM[0] * ROOM[1] * ROOM[2]
    for time_text, path, late, sphere, still in rows:
        time, late, sphere, still = float(time_text), int(late.replace(",", "")), int(sphere.replace(",", "")), int(still)
        expect(f"the path at {time_text} s", float(path), round(time * SPEED, 6))
        expect(f"the count at order 400 within {time_text} s", count(400, time), late)
        tabled(400, time, late)
        expect(f"4 pi (c t)^3 / (3 V) at {time_text} s", round(4 * math.pi * (SPEED * time) ** 3 / (3 * volume)), sphere)
        expect(f"the count at order {still} within {time_text} s", count(still, time), late)
        if not count(still - 1, time) < late:
            problems.append(f"at {time_text} s the count already stops growing before order {still}")
        if not still <= time * SPEED * math.sqrt(sum(1 / length ** 2 for length in ROOM)) + 3:
            problems.append(f"at {time_text} s order {still} is past the bound c t sqrt(...) + 3")

    python = re.search(r"`count_reflections\.(count_image_sources\([^`]*\))` is (\d+)", words)
    corners = re.search(r"up to order (\d+) and within ([\d.]+) s, there are (\d+) corner to corner", words)
    if not python or not corners:
        problems.append("the Python call or the corner-to-corner count is not found")
    else:
        expect(python.group(1), eval("count_reflections." + python.group(1)), int(python.group(2)))
        order, time, value = int(corners.group(1)), float(corners.group(2)), int(corners.group(3))
        expect(f"corner to corner, order {order}, {time} s", count(order, time), value)
        tabled(order, time, value)

    for problem in problems:
        print("FAIL", problem)
    print(f"{checked} numbers of the README's Rooms checked, {len(problems)} problems")
    return 1 if problems or checked < 30 else 0


if __name__ == "__main__":
    sys.exit(main())
