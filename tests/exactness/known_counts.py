# SPDX-License-Identifier: MIT
"""Reads the tables of known counts: tests/exactness/known_counts.txt, the
one table of known counts, and tests/exactness/rooms.txt, the room
reading's table (corner to corner: the lengths, the order, the time, the
speed of sound and the count of image sources)."""
import collections
import os

HERE = os.path.dirname(os.path.abspath(__file__))
PATH = os.path.join(HERE, "known_counts.txt")
ROOMS = os.path.join(HERE, "rooms.txt")
Case = collections.namedtuple("Case", "group max_shell reals count why")
Room = collections.namedtuple("Room", "group lengths order time speed count")


def _rows(path):
    """(line number, line) of each line of the table that is not blank or a comment."""
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            if line.strip() and not line.startswith("#"):
                yield number, line


def read(path=PATH):
    cases = []
    for number, line in _rows(path):
        fields = line.split(None, 8)
        if len(fields) < 8:
            raise ValueError(f"{path}:{number}: malformed line")
        reals = tuple(float.fromhex(v) for v in fields[2:7])
        why = fields[8].strip() if len(fields) > 8 else ""
        cases.append(Case(fields[0], int(fields[1]), reals, int(fields[7]), why))
    return cases


def read_rooms(path=ROOMS):
    rooms = []
    for number, line in _rows(path):
        fields = line.split()
        if len(fields) != 8:
            raise ValueError(f"{path}:{number}: malformed line")
        lengths = tuple(float(v) for v in fields[1:4])
        rooms.append(Room(fields[0], lengths, int(fields[4]), float(fields[5]), float(fields[6]), int(fields[7])))
    return rooms
