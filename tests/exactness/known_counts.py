# SPDX-License-Identifier: MIT
"""Reads tests/exactness/known_counts.txt, the one table of known counts."""
import collections
import os

PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "known_counts.txt")
Case = collections.namedtuple("Case", "group max_shell reals count why")


def read(path=PATH):
    cases = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            if not line.strip() or line.startswith("#"):
                continue
            fields = line.split(None, 8)
            if len(fields) < 8:
                raise ValueError(f"{path}:{number}: malformed line")
            reals = tuple(float.fromhex(v) for v in fields[2:7])
            why = fields[8].strip() if len(fields) > 8 else ""
            cases.append(Case(fields[0], int(fields[1]), reals, int(fields[7]), why))
    return cases
