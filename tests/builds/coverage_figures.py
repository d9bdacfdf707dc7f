#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The line and branch figures of the coverage build, from gcov's JSON.

    coverage_figures.py SOURCE BINARY BRANCH_FLOOR LINE_FLOOR [DOC]

Reads every .gcda under BINARY (but CMake's compiler checks) with
`gcov --json-format`, keeps the product's sources (SOURCE/src but the
test-only src/testing/), prints each file's lines and branches,
the lines never run and the branches never taken (as LINE:INDEX), and exits
1 when either figure is below its floor (percent), or when DOC's figures (doc/testing.md)
("Today: lines R of L (P%), branches T of B (Q%)") are not these.

Why not gcovr's own figures: gcovr 5 reads gcov's text output, and gcov 12
leaves out the per-instantiation blocks, and so every branch, of a template
instantiated more than once in one object when it is the last function of
its header (the run loop's count_by_runs, gallop_down): those branches
would count neither as taken nor as missed.  The JSON has them all.

A line's branches are numbered as gcov numbers them within the line; the
copies of one line (template instantiations, the objects of the shipped and
the test-only library) are merged by that number, as gcovr merges them: a
branch is taken when any copy takes it.
"""
import collections
import gzip
import json
import os
import re
import subprocess
import sys


def product_files(source):
    """{real path: path under src/} of every source but src/testing/'s."""
    src = os.path.join(source, "src")
    found = {}
    for root, dirs, names in os.walk(src):
        dirs[:] = sorted(d for d in dirs if os.path.relpath(os.path.join(root, d), src) != "testing")
        for name in sorted(names):
            if name.endswith((".h", ".cpp")):
                path = os.path.join(root, name)
                found[os.path.realpath(path)] = os.path.relpath(path, src)
    return dict(sorted(found.items(), key=lambda item: item[1]))


def gcov_reports(binary):
    for root, _dirs, files in os.walk(binary):
        if re.search(r"/CMakeFiles/[0-9][^/]*$", root):
            continue
        for name in sorted(files):
            if not name.endswith(".gcda"):
                continue
            run = subprocess.run(["gcov", "--json-format", "--stdout", "--branch-probabilities", "--object-directory", root,
                                  os.path.join(root, name)], capture_output=True, cwd=binary, check=False)
            if run.returncode != 0:
                sys.exit("gcov failed on %s: %s" % (os.path.join(root, name), run.stderr.decode(errors="replace")))
            data = run.stdout
            if data[:2] == b"\x1f\x8b":
                data = gzip.decompress(data)
            for text in data.splitlines():
                if text.strip():
                    yield json.loads(text)


README_FIGURES = re.compile(r"Today: lines ([0-9]+) of ([0-9]+) \(([0-9.]+)%\), branches ([0-9]+) of ([0-9]+) "
                            r"\(([0-9.]+)%\)")


def percent(part, whole):
    """As doc/testing.md writes it: one decimal, none for a whole number (100%)."""
    return "%g" % round(100.0 * part / whole, 1)


def readme_differs(path, totals):
    """A message when the document's figures are not the measured ones, else None."""
    with open(path, encoding="utf-8") as f:
        found = README_FIGURES.search(" ".join(f.read().split()))
    measured = "Today: lines %d of %d (%s%%), branches %d of %d (%s%%)" % (
        totals[0], totals[1], percent(totals[0], totals[1]), totals[2], totals[3], percent(totals[2], totals[3]))
    if found is None:
        return "%s has no figures 'Today: lines R of L (P%%), branches T of B (Q%%)'; measured: %s" % (path, measured)
    if found.group(0) != measured:
        return "%s says '%s', measured '%s': write the measured figures there" % (path, found.group(0), measured)
    return None


def main():
    if len(sys.argv) not in (5, 6):
        sys.exit(__doc__)
    source, binary = os.path.realpath(sys.argv[1]), os.path.realpath(sys.argv[2])
    branch_floor, line_floor = float(sys.argv[3]), float(sys.argv[4])
    files = product_files(source)
    lines = {name: collections.Counter() for name in files.values()}
    branches = {name: collections.Counter() for name in files.values()}
    for report in gcov_reports(binary):
        directory = report.get("current_working_directory", binary)
        for entry in report["files"]:
            name = files.get(os.path.realpath(os.path.join(directory, entry["file"])))
            if name is None:
                continue
            for line in entry["lines"]:
                number = line["line_number"]
                lines[name][number] += line["count"]
                for index, branch in enumerate(line["branches"]):
                    branches[name][(number, index)] += branch["count"]

    totals = [0, 0, 0, 0]
    width = max(len(name) for name in lines)  # the longest path under src/, as folder/file.h
    print("%-*s %13s %15s  %s" % (width, "file", "lines", "branches", "never run / never taken"))
    for name in sorted(lines):
        ran = sum(1 for count in lines[name].values() if count > 0)
        taken = sum(1 for count in branches[name].values() if count > 0)
        missed = [str(n) for n, count in sorted(lines[name].items()) if count == 0]
        untaken = ["%d:%d" % key for key, count in sorted(branches[name].items()) if count == 0]
        gaps = ("lines " + ",".join(missed) + " " if missed else "") + ("branches " + ",".join(untaken) if untaken else "")
        print("%-*s %6d/%-6d %7d/%-7d  %s" % (width, name, ran, len(lines[name]), taken, len(branches[name]), gaps))
        totals = [totals[0] + ran, totals[1] + len(lines[name]), totals[2] + taken, totals[3] + len(branches[name])]
    if totals[1] == 0 or totals[3] == 0:
        print("FAIL: no line or no branch of the product's sources was measured", file=sys.stderr)
        return 1
    line_rate = 100.0 * totals[0] / totals[1]
    branch_rate = 100.0 * totals[2] / totals[3]
    print("lines: %.1f%% (%d out of %d)" % (line_rate, totals[0], totals[1]))
    print("branches: %.1f%% (%d out of %d)" % (branch_rate, totals[2], totals[3]))
    # Compared as printed, to one decimal, as the floors are written.
    if round(line_rate, 1) < line_floor or round(branch_rate, 1) < branch_floor:
        print("FAIL: below the floors (lines %s%%, branches %s%%)" % (sys.argv[4], sys.argv[3]), file=sys.stderr)
        return 1
    if len(sys.argv) == 6:
        stale = readme_differs(sys.argv[5], totals)
        if stale:
            print("FAIL: " + stale, file=sys.stderr)
            return 1
        print("%s: the figures agree" % sys.argv[5])
    return 0


if __name__ == "__main__":
    sys.exit(main())
