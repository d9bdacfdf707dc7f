#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Callgrind instruction counts of the exported function, shape by shape.

    python3 bench/instructions.py BUILD_DIR [--baseline LIB] [--library NAME=LIB ...]
                                  [--shapes REGEX] [--max-seconds S] [--calls K] [-j N]
                                  [--readme doc/performance.md | --check-readme doc/performance.md [--compiler TEXT]]

Every call of bench/count_benchmark.cpp (`count_benchmark --shapes`), small
ones included, is made by BUILD_DIR/bench/one_call, which loads one build of
the library and calls it, under callgrind counting inside the exported
function only (bench/callgrind.py): the firm figure, repeatable to the
instruction, where times drift by tens of percent.  The builds:

    exported   BUILD_DIR/libcount_reflections.so, the shipped library;
    run_loop_alone  BUILD_DIR/bench/libcount_reflections_run_loop_alone.so;
    NAME       each --library NAME=LIB (for example sse2=BUILD_DIR/bench/libcount_reflections_sse2.so);
    baseline   --baseline LIB, for example a build of an earlier commit.

The table gives the instructions of one call (the total of --calls K calls
over K), the ratio of each build to the run loop alone and to the baseline,
and flags every call where the shipped library runs more than 2 % over the
run loop alone.  --shapes picks calls by a regular expression on
"shape/max_shell" (re.search).  Each call is first made natively, once per
build; a call whose slowest build would take more than --max-seconds under
valgrind (about 60 times native) is skipped and listed.  The counts of the
builds must agree, or the script stops.

--readme FILE rewrites FILE's table of instructions (the table whose
header begins "| shape | max_shell | exported |") from what was measured:
in each row of a measured call, every column named after a measured build
(spaces for underscores; a parenthesised note after the name is ignored, so
"before the kernels (010e3d4)" is the build --library "before the
kernels=LIB") and every ratio column "A / B" of two measured builds.  Rows
and columns not measured stay as they are.  --check-readme FILE changes
nothing and exits 1 when such a cell differs from the measurement; with
--compiler TEXT it compares only when FILE says "counted with TEXT"
(counts differ from one compiler to another), and says so otherwise.
"""
import argparse
import concurrent.futures
import os
import re
import subprocess
import sys

import arguments  # bench/arguments.py, beside this script
import callgrind  # bench/callgrind.py, beside this script

VALGRIND_SLOWDOWN = 60.0  # callgrind's time over native, roughly, for this code
FLAG = 1.02  # the shipped library may cost at most this much over the run loop alone


def shapes(build):
    out = subprocess.run([os.path.join(build, "bench", "count_benchmark"), "--shapes"],
                         check=True, capture_output=True, text=True).stdout
    calls = []
    for line in out.splitlines():
        name, shell, *reals = line.split()
        calls.append((name, int(shell), reals + ["1"]))
    return calls


def native_seconds(one_call, lib, args, limit):
    """Seconds of one native call, or None when it takes longer than limit."""
    try:
        out = subprocess.run([one_call, lib, "--time", *args], check=True, capture_output=True,
                             text=True, timeout=limit + 1.0).stdout.split()
    except subprocess.TimeoutExpired:
        return None
    return float(out[1])


def instructions(one_call, lib, args, calls):
    """(count, instructions of one call) under callgrind; stops the script on a failure."""
    try:
        return callgrind.instructions(one_call, lib, args, calls)
    except callgrind.CallgrindError as e:
        sys.exit(str(e))


def show(n):
    if n >= 1e9:
        return f"{n / 1e9:,.2f} G"
    if n >= 1e6:
        return f"{n / 1e6:,.2f} M"
    if n >= 1e4:
        return f"{n / 1e3:,.1f} k"
    return f"{n:,.0f}"


TABLE_START = "| shape | max_shell | exported |"


def column_key(header):
    """A table column's build name: spaces for underscores, a note in
    parentheses dropped ("before the kernels (010e3d4)" is "before the kernels")."""
    return re.sub(r"\s*\(.*\)$", "", header.strip()).replace("_", " ")


def ratio_cell(name, reference, q):
    cell = f"{q:.3f}"
    return f"**{cell}**" if name == "exported" and reference == "run_loop_alone" and q > FLAG else cell


def readme_table(path, measured):
    """(lines of the file, [(line index, old row, new row)]) for the rows of
    its instruction table that the measurement {(shape, max_shell): {build:
    instructions}} covers."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    start = next((i for i, line in enumerate(lines) if line.startswith(TABLE_START)), None)
    if start is None:
        sys.exit(f"{path}: no table whose header begins {TABLE_START!r}")
    header = [h.strip() for h in lines[start].strip().strip("|").split("|")]
    changes = []
    for i in range(start + 2, len(lines)):
        if not lines[i].startswith("|"):
            break
        cells = [c.strip() for c in lines[i].strip().strip("|").split("|")]
        key = (cells[0], int(cells[1].replace(",", "")))
        if key not in measured:
            continue
        got = {column_key(n): v for n, v in measured[key].items()}
        new = list(cells)
        for j, name in enumerate(header[2:], 2):
            parts = [column_key(part) for part in name.split(" / ")]
            if len(parts) == 1 and parts[0] in got:
                new[j] = show(got[parts[0]])
            elif len(parts) == 2 and parts[0] in got and parts[1] in got and got[parts[1]]:
                new[j] = ratio_cell(parts[0].replace(" ", "_"), parts[1].replace(" ", "_"),
                                    got[parts[0]] / got[parts[1]])
        if new != cells:
            changes.append((i, lines[i], "| " + " | ".join(new) + " |"))
    return lines, changes


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("build", type=arguments.directory, help="the build tree (BUILD_DIR)")
    p.add_argument("--baseline", help="another build of the library, for the last columns")
    p.add_argument("--library", action="append", default=[], metavar="NAME=LIB", help="a further build, as a column")
    p.add_argument("--shapes", type=arguments.regex, default="", help="regular expression on shape/max_shell")
    p.add_argument("--max-seconds", type=arguments.positive_seconds, default=60.0,
                   help="skip calls longer than this under valgrind")
    p.add_argument("--calls", type=arguments.positive_int, default=1,
                   help="calls per valgrind run (their instructions averaged)")
    p.add_argument("-j", "--jobs", type=arguments.positive_int, default=max(1, (os.cpu_count() or 2) // 2))
    readme = p.add_mutually_exclusive_group()
    readme.add_argument("--readme", metavar="FILE", type=arguments.existing_file,
                        help="rewrite the measured cells of FILE's table")
    readme.add_argument("--check-readme", metavar="FILE", type=arguments.existing_file,
                        help="fail when a measured cell of FILE's table differs")
    p.add_argument("--compiler", metavar="TEXT", help="with --check-readme: compare only if FILE says 'counted with TEXT'")
    a = p.parse_args()
    if a.compiler is not None and a.check_readme is None:
        p.error("--compiler goes with --check-readme")
    if any("=" not in entry or not entry.partition("=")[0] for entry in a.library):
        p.error(f"--library: not NAME=LIB: {next(e for e in a.library if '=' not in e or not e.partition('=')[0])!r}")

    build = os.path.abspath(a.build)
    one_call, shipped = callgrind.build_paths(build)
    libs = [("exported", shipped),
            ("run_loop_alone", os.path.join(build, "bench", "libcount_reflections_run_loop_alone.so"))]
    for entry in a.library:
        name, _, path = entry.partition("=")
        libs.append((name, os.path.abspath(path)))
    if a.baseline:
        libs.append(("baseline", os.path.abspath(a.baseline)))
    for _, path in libs:
        if not os.path.exists(path):
            p.error(f"no library at {path}")

    chosen = [c for c in shapes(build) if re.search(a.shapes, f"{c[0]}/{c[1]}")]
    limit = a.max_seconds / VALGRIND_SLOWDOWN
    with concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
        native = {(c[0], c[1], name): pool.submit(native_seconds, one_call, path, [str(c[1]), *c[2]], limit)
                  for c in chosen for name, path in libs}
        native = {k: f.result() for k, f in native.items()}
        kept, skipped = [], []
        for c in chosen:
            secs = [native[(c[0], c[1], name)] for name, _ in libs]
            if any(s is None or s * VALGRIND_SLOWDOWN * a.calls > a.max_seconds for s in secs):
                skipped.append(c)
            else:
                kept.append(c)
        runs = {(c[0], c[1], name): pool.submit(instructions, one_call, path, [str(c[1]), *c[2]], a.calls)
                for c in kept for name, path in libs}
        runs = {k: f.result() for k, f in runs.items()}

    names = [name for name, _ in libs]
    refs = [r for r in ("run_loop_alone", "baseline") if r in names]
    head = ["shape", "max_shell", "count"] + names
    head += [f"{n} / {r}" for r in refs for n in names if n != r]
    print("| " + " | ".join(head) + " |")
    print("|---|" + "---:|" * (len(head) - 1))
    flagged = []
    for name, shell, _ in kept:
        got = {n: runs[(name, shell, n)] for n in names}
        counts = {n: got[n][0] for n in names}
        if len(set(counts.values())) != 1:
            sys.exit(f"{name}/{shell}: the builds' counts differ: {counts}")
        cells = [name, f"{shell:,}", f"{counts['exported']:,}"] + [show(got[n][1]) for n in names]
        for r in refs:
            for n in names:
                if n == r:
                    continue
                q = got[n][1] / got[r][1] if got[r][1] else float("nan")
                cell = f"{q:.3f}"
                if n == "exported" and r == "run_loop_alone" and q > FLAG:
                    cell = f"**{cell}**"
                    flagged.append(f"{name}/{shell} ({(q - 1) * 100:+.1f} %)")
                cells.append(cell)
        print("| " + " | ".join(cells) + " |")
    print()
    print(f"Above +{(FLAG - 1) * 100:.0f} % over the run loop alone: " + (", ".join(flagged) if flagged else "none"))
    if skipped:
        print(f"Skipped (over {a.max_seconds:g} s under valgrind): " +
              ", ".join(f"{n}/{s}" for n, s, _ in skipped))

    path = a.readme or a.check_readme
    if not path:
        return 0
    measured = {(name, shell): {n: runs[(name, shell, n)][1] for n in names} for name, shell, _ in kept}
    if a.check_readme and a.compiler:
        with open(path, encoding="utf-8") as f:
            if f"counted with {a.compiler}" not in " ".join(f.read().split()):
                print(f"{path}: not compared, its table is not 'counted with {a.compiler}'")
                return 0
    lines, changes = readme_table(path, measured)
    for _, old, new in changes:
        print(f"{path}: {old}\n{' ' * len(path)}  now {new}")
    if a.readme:
        if changes:
            for i, _, row in changes:
                lines[i] = row
            with open(path, "w", encoding="utf-8") as f:
                f.write("\n".join(lines))
        print(f"{path}: {len(changes)} rows rewritten")
        return 0
    print(f"{path}: {len(changes)} rows differ from the measurement" +
          (" (rewrite them: bench/instructions.py BUILD --readme FILE with the same --shapes)" if changes else ""))
    return 1 if changes else 0


if __name__ == "__main__":
    sys.exit(main())
