#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The line and branch figures of the fuzz corpus, per instantiation.

    fuzz_coverage_figures.py LLVM_COV LLVM_PROFDATA SOURCE FLOOR [--doc=FILE] OBJECT [OBJECT...]

Each OBJECT is LABEL=PATH=PROFDATA: a binary built with clang's
-fprofile-instr-generate -fcoverage-mapping, and the merged profile of its
own counters from the corpus's run (one per module: the shipped library
and the test-only one hold functions of the same names).  For each object
it prints the figures of every instantiation of the kernel (the lane set's
translation unit, kernel_sse2.cpp, kernel_avx2.cpp or kernel_avx512.cpp,
and the row axis: z_is_row true or false) and of the run loop
(count_by_runs, per row axis, with or without the kernels, and over every
pair or mirrored), then the branches never taken, and exits 1 when the
lines or the branches of any instantiation of an object whose label ends
in '!' are below FLOOR percent (but a kernel's on a CPU without its
instruction set, where it cannot run, and the branches of an instantiation
in BRANCH_FLOORS, held to its own floor for the reason given there).  With --doc, it also
exits 1 when FILE's table of these figures (the one headed
"| instantiation | lines | branches | shipped: lines | branches |", a row
an instantiation, each object's lines and branches in turn) does not quote
the first object's measured figures (the shipped library's depend on the
lane set the CPU picks), and prints the measured table to paste.

An instantiation is every function of the product's sources (src/ but the
test-only src/testing/ and the policy's hooks in policy.h) that
the compiler emitted for it: for a kernel, every function of its
translation unit whose template arguments name no other row axis (the
helpers over the lane set alone belong to both); for the run loop, the
functions that name count_by_runs<z_is_row, with_kernels> (its lambdas and
the searches over them) and, with the kernels, take_stretch<z_is_row>, and
run_loop.h's helpers.  An inline function a unit never calls has a coverage
record but no counters, and is left out: it is not part of the instantiation.
A function's lines and branches are llvm-cov's (report --show-functions),
added up over the instantiation.
"""
import collections
import json
import os
import re
import subprocess
import sys

BOOL_ARGUMENT = re.compile(r"[<,]\s*(true|false)\s*(?=[,>])")
LEFT_OUT = ("policy.h",)
ROWS = {"false": "rows along x or y", "true": "rows along z"}  # the instantiation's z_is_row
TABLE_HEAD = "| instantiation | lines | branches | shipped: lines | branches |"  # and src/testing/
# The instantiations held to a lower branch floor than FLOOR, each with why:
# branch sides that no input can take there, the floor their share allows
# (and the measured figure at most a side below it).
BRANCH_FLOORS = {
    "run loop alone, rows along z, mirrored": (
        88.0,
        "of its 52 branch sides, 5 no input takes: the row loop's end at the octahedron's vertex (rows "
        "along z need reach_z < reach_x <= max_shell / 2, so a row before it is empty), a column "
        "search's start at its sentinel and its two ends with nothing passing (every column of the "
        "row passes at level 0, up to its diagonal), and a count passing INT64_MAX within the run "
        "loop alone (too small a call for the kernels is far below it; whole rows, which are not, "
        "the saturation passes decide exactly)"),
}


def run(command):
    done = subprocess.run(command, capture_output=True, text=True, check=False)
    if done.returncode != 0:
        sys.exit("FAIL: %s: %s" % (" ".join(command), done.stderr.strip()))
    return done.stdout


def demangler(cov_tool):
    """llvm-cxxfilt of llvm-cov's own version, else binutils' c++filt."""
    tool = cov_tool.replace("llvm-cov", "llvm-cxxfilt")
    on_path = any(os.access(os.path.join(d, tool), os.X_OK) for d in os.environ.get("PATH", "").split(os.pathsep))
    return tool if on_path or os.access(tool, os.X_OK) else "c++filt"


def demangle(tool, names):
    """Demangles 'unit.cpp:_Z...' names as llvm-cov's -Xdemangler does."""
    mangled = [name.split(":", 1)[-1] for name in names]
    plain = run([tool] + mangled).splitlines() if names else []
    return {name: (name.split(":", 1)[0] + ":" if ":" in name else "") + text for name, text in zip(names, plain)}


def product_sources(source):
    src = os.path.join(os.path.realpath(source), "src")
    found = []
    for root, dirs, names in os.walk(src):
        dirs[:] = [d for d in dirs if os.path.relpath(os.path.join(root, d), src) != "testing"]
        found += [os.path.join(root, name) for name in names
                  if name.endswith((".h", ".cpp")) and name not in LEFT_OUT]
    return sorted(found)


def emitted_functions(profdata_tool, profdata):
    """The names with counters in the profile: the functions the compiler emitted."""
    text = run([profdata_tool, "show", "--all-functions", profdata])
    return {line.strip()[:-1] for line in text.splitlines() if line.startswith("  ") and line.rstrip().endswith(":")
            and not line.strip().startswith(("Hash", "Counters", "Function count", "Block counts"))}


def function_figures(cov_tool, profdata, obj, sources):
    """{(file, demangled name): [lines, missed lines, branches, missed branches]} from llvm-cov's report."""
    text = run([cov_tool, "report", obj, "-instr-profile", profdata, "-show-functions", "-Xdemangler",
                demangler(cov_tool)] + sources)
    figures, current = {}, None
    for line in text.splitlines():
        match = re.match(r"File '(.*)':$", line)
        if match:
            current = os.path.realpath(match.group(1))
            continue
        fields = line.split()
        if current is None or len(fields) < 10 or not re.fullmatch(r"\d+", fields[-9]):
            continue
        name = line[:len(line) - len(line.lstrip())] + line.strip()
        name = re.sub(r"(\s+\S+){9}\s*$", "", name).strip()
        regions, _, _, lines, lines_missed, _, branches, branches_missed, _ = fields[-9:]
        figures[(current, name)] = [int(lines), int(lines_missed), int(branches), int(branches_missed)]
    return figures


def untaken_branches(cov_tool, profdata, obj):
    """{demangled-able name: [(file, line, column, side)]} of the branches a function never took."""
    data = json.loads(run([cov_tool, "export", obj, "-instr-profile", profdata, "-skip-expansions"]))
    untaken = collections.defaultdict(list)
    for function in data["data"][0]["functions"]:
        for branch in function["branches"]:
            line, column, _, _, true_count, false_count, file_id = branch[:7]
            where = (os.path.realpath(function["filenames"][file_id]), line, column)
            if true_count == 0:
                untaken[function["name"]].append(where + ("true",))
            if false_count == 0:
                untaken[function["name"]].append(where + ("false",))
    return untaken


def unit_of(name, path):
    if ":" in name.split("(")[0] and name.split(":", 1)[0].endswith(".cpp"):
        return name.split(":", 1)[0]
    return os.path.basename(path)


LANE_SETS = {"sse2": "SSE2", "avx2": "AVX2", "avx512": "AVX-512"}


def groups():
    """(label, predicate over (unit, file, name)) for every instantiation."""
    out = []
    for lanes in LANE_SETS:
        for z in ("false", "true"):
            def kernel(unit, _path, name, lanes=lanes, z=z):
                return unit == "kernel_%s.cpp" % lanes and set(BOOL_ARGUMENT.findall(name)) <= {z}
            out.append(("kernel %s, %s" % (LANE_SETS[lanes], ROWS[z]), kernel))
    for mirrored in ("false", "true"):
        for z in ("false", "true"):
            for kernels in ("true", "false"):
                def run_loop(unit, path, name, z=z, kernels=kernels, mirrored=mirrored):
                    if unit not in ("count_reflections.cpp", "testing.cpp"):  # the shipped entry, the test-only one
                        return False
                    if "count_by_runs<%s, %s, %s>" % (z, kernels, mirrored) in name:
                        return True
                    if mirrored == "true":
                        return False
                    if kernels == "true" and "take_stretch<%s>" % z in name and "count_by_runs" not in name:
                        return True
                    return os.path.basename(path) == "run_loop.h" and not BOOL_ARGUMENT.findall(name)
                label = "run loop %s, %s%s" % ("with the kernels" if kernels == "true" else "alone", ROWS[z],
                                               ", mirrored" if mirrored == "true" else "")
                out.append((label, run_loop))
    return out


def cpu_lane_sets():
    """The lane sets this CPU runs: SSE2, and AVX2 and AVX-512 where its flags say so."""
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as f:
            flags = next((line.split() for line in f if line.startswith("flags")), [])
    except OSError:
        return set(LANE_SETS.values())
    have = {"SSE2"}
    if "avx2" in flags:
        have.add("AVX2")
    if "avx512f" in flags and "avx512vl" in flags:
        have.add("AVX-512")
    return have


def runs_here(group, lane_sets):
    """Whether this CPU can run the instantiation (a kernel needs its lane set)."""
    return not group.startswith("kernel ") or group.split(",")[0][len("kernel "):] in lane_sets


def doc_table(path):
    """{instantiation: [cells]} of the table that quotes the figures, in the doc."""
    rows, inside = {}, False
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line == TABLE_HEAD:
                inside = True
            elif inside and line.startswith("| ---"):
                continue
            elif inside and line.startswith("|"):
                cells = [cell.strip() for cell in line.strip("|").split("|")]
                rows[cells[0]] = cells[1:]
            elif inside:
                break
    return rows


def check_doc(path, measured, lane_sets):
    """The doc's table against the figures measured, module by module; a
    mismatch prints the table as measured, to paste."""
    quoted = doc_table(path)
    wrong = []
    for group, cells in measured.items():
        if not runs_here(group, lane_sets):
            continue
        # The test-only library's figures, which the target's knobs decide;
        # the shipped library's depend on the lane set this CPU picks.
        if (quoted.get(group) or [])[:2] != cells[:2]:
            wrong.append("%s: the doc quotes %s, measured %s" % (group, quoted.get(group), cells))
    if wrong:
        print("The table of %s, as measured:" % path)
        print(TABLE_HEAD)
        print("| --- | --- | --- | --- | --- |")
        for group, cells in measured.items():
            print("| %s | %s |" % (group, " | ".join(cells)))
        return ["%s: %s" % (path, w) for w in wrong]
    print("%s: the figures agree" % path)
    return []


def main():
    doc = [a[len("--doc="):] for a in sys.argv[1:] if a.startswith("--doc=")]
    sys.argv = [a for a in sys.argv if not a.startswith("--doc=")]
    if len(sys.argv) < 6:
        sys.exit(__doc__)
    cov_tool, profdata_tool, source, floor = sys.argv[1:5]
    floor = float(floor)
    sources = product_sources(source)
    lane_sets = cpu_lane_sets()
    failed = []
    measured = {}  # {instantiation: [lines, branches] of each module in turn}
    for module in sys.argv[5:]:  # LABEL=OBJECT=PROFDATA, one a module
        label, obj, profdata = module.split("=")
        emitted = emitted_functions(profdata_tool, profdata)
        plain = demangle(demangler(cov_tool), sorted(emitted))
        emitted_plain = set(plain.values())
        floored = label.endswith("!")
        label = label.rstrip("!")
        figures = function_figures(cov_tool, profdata, obj, sources)
        untaken = untaken_branches(cov_tool, profdata, obj)
        unknown = sorted(name for name in untaken if name not in plain)
        plain.update(demangle(demangler(cov_tool), unknown))
        untaken_plain = {plain[name]: places for name, places in untaken.items()}
        print("%s (%s)%s" % (label, os.path.basename(obj), ", floor %g%%" % floor if floored else ""))
        print("  %-44s %15s %15s" % ("instantiation", "lines", "branches"))
        for group, member in groups():
            totals = [0, 0, 0, 0]
            missed = set()
            for (path, name), numbers in figures.items():
                if name not in emitted_plain or not member(unit_of(name, path), path, name):
                    continue
                totals = [a + b for a, b in zip(totals, numbers)]
                missed.update(place for place in untaken_plain.get(name, []) if place[0] == path)
            lines, lines_missed, branches, branches_missed = totals
            measured.setdefault(group, []).extend(["%d/%d" % (lines - lines_missed, lines),
                                                   "%d/%d" % (branches - branches_missed, branches)])
            if lines == 0:
                print("  %-44s %15s" % (group, "not built"))
                if floored and runs_here(group, lane_sets):
                    failed.append("%s: %s has no function" % (label, group))
                continue
            line_rate = 100.0 * (lines - lines_missed) / lines
            branch_rate = 100.0 * (branches - branches_missed) / branches if branches else 100.0
            print("  %-44s %6.1f%% %3d/%-4d %6.1f%% %3d/%-4d" % (group, line_rate, lines - lines_missed, lines,
                                                                 branch_rate, branches - branches_missed, branches))
            if missed:
                print("      never taken: " + ", ".join("%s:%d:%d %s" % (os.path.basename(p), l, c, side)
                                                         for p, l, c, side in sorted(missed)))
            if floored and not runs_here(group, lane_sets):
                print("      (not held to the floor: this CPU lacks its lane set)")
            elif floored and (round(line_rate, 1) < floor or
                              round(branch_rate, 1) < BRANCH_FLOORS.get(group, (floor,))[0]):
                failed.append("%s: %s below %g%%" % (label, group, floor))
            elif floored and group in BRANCH_FLOORS and round(branch_rate, 1) < floor:
                print("      (branches held to %g%%: %s)" % BRANCH_FLOORS[group])
    for path in doc:
        failed += check_doc(path, measured, lane_sets)
    for fact in failed:
        print("FAIL: " + fact, file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
