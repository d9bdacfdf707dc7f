#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The library's sources include only downward: every file of src/ is listed
in src/README.md's reading order, and each of its #include "..." names a file
that comes earlier in that order (a file of the same row is not earlier,
but for a unit's own header).

Usage: includes_downward.py SOURCE_DIR
"""
import os
import re
import sys


def reading_order(readme_text):
    """Each file of the README's table, as a path from src/, with its row."""
    order = {}
    folder = ""
    row = 0
    for line in readme_text.splitlines():
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
        if len(cells) < 3 or not line.lstrip().startswith("|") or (cells[0] and set(cells[0]) <= set("-:")):
            continue  # not a row, or the rule under the heading
        named = re.findall(r"`([^`]+)`", cells[1])
        if not named:
            continue  # the heading
        if cells[0]:
            folder = cells[0].strip("`")
            folder = "" if folder == "(top)" else folder
        row += 1
        for name in named:
            order[folder + name] = row
    return order


def main(argv):
    if len(argv) != 2 or argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        return 0 if len(argv) == 2 else 2
    source = os.path.join(argv[1], "src")
    with open(os.path.join(source, "README.md"), encoding="utf-8") as f:
        order = reading_order(f.read())
    problems = []
    files = []
    for top, _, names in os.walk(source):
        for name in names:
            if name.endswith((".h", ".cpp", ".map")):
                files.append(os.path.relpath(os.path.join(top, name), source))
    for path in sorted(files):
        if path not in order:
            problems.append(f"src/{path} is not in src/README.md's reading order")
            continue
        if path.endswith(".map"):
            continue
        with open(os.path.join(source, path), encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                found = re.match(r'\s*#\s*include\s+"([^"]+)"', line)
                if not found or found.group(1) == "count_reflections.h":  # the public header, from include/
                    continue
                used = found.group(1)
                if used not in order:
                    problems.append(f"src/{path}:{number} includes {used}, which the reading order does not list")
                elif order[used] > order[path] or (order[used] == order[path] and not (
                        path.endswith(".cpp") and used == path[:-4] + ".h")):  # a unit may include its own header
                    problems.append(f"src/{path}:{number} includes {used}, which comes at or after it "
                                    f"(rows {order[used]} and {order[path]})")
    for listed in sorted(set(order) - set(files)):
        problems.append(f"src/README.md lists {listed}, which src/ does not hold")
    for problem in problems:
        print("FAIL", problem)
    print(f"{len(files)} files of src/ in {max(order.values(), default=0)} rows: {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
