#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The work bound's words and its code say the same numbers.

    python3 tests/cost/header_words_agree.py SOURCE_DIR

The public header (include/count_reflections.h.in) argues each term of
count_reflections_work_bound and count_reflections_work_items in words
beside the code.  For each number the words give (a cost, a margin, a
count of calls, the lanes of a block, a knob of the library), this finds it
in the words and in the code (the header's, the library's where the number
is its constant, the Python module's mirror of the bound) and fails, naming
the term and the places, where they differ or where either is missing.
"""
import os
import re
import sys


def words(text):
    """The header's comments, their markers and line breaks set aside."""
    comments = re.findall(r"/\*.*?\*/", text, re.S)
    joined = " ".join(re.sub(r"(?m)^\s*\*(?!/)", " ", c[2:-2]) for c in comments)
    return re.sub(r"\s+", " ", joined)


def code(text):
    """The header's code, its comments taken out."""
    return re.sub(r"/\*.*?\*/", " ", text, flags=re.S)


def number(text):
    return float(text.replace(",", ""))


def octahedron_points(n):
    return (2 * n + 1) * (2 * n * n + 2 * n + 3) // 3


def shell_that_fits():
    lo, hi = 0, 1 << 21
    while hi - lo > 1:
        mid = (lo + hi) // 2
        if octahedron_points(mid) <= 2 ** 63 - 1:
            lo = mid
        else:
            hi = mid
    return lo


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    source = sys.argv[1]

    def read(*path):
        with open(os.path.join(source, *path), encoding="utf-8") as f:
            return f.read()

    header_text = read("include", "count_reflections.h.in")
    said, written = words(header_text), code(header_text)
    python = read("python", "count_reflections", "__init__.py")
    policy = read("src", "policy.h")
    saturation = read("src", "method", "saturation.h")
    avx512 = read("src", "kernel", "lanes_avx512.h")
    calls = [line for line in read("tests", "cost", "work_bound_calls.txt").splitlines()
             if line.strip() and not line.startswith("#")]
    failures = []

    def find(where, name, pattern, groups=1):
        m = re.search(pattern, where)
        if not m:
            failures.append(f"{name}: not found: {pattern}")
            return None
        values = [number(g) for g in m.groups()]
        return values if groups > 1 else values[0]

    def agree(term, *values):
        values = [v for v in values]
        if any(v is None for v in values):
            return
        if any(v != values[0] for v in values):
            failures.append(f"{term}: {values}")
        else:
            print(f"{term}: {values[0]:g}")

    def agree_each(terms, *places):
        """Terms whose numbers each place gives together (a list, or None where not found)."""
        for index, term in enumerate(terms):
            agree(term, *[place[index] if place is not None and place[index] is not None else None
                          for place in places])

    # The entry, and a shortcut's cost after it.
    agree("the entry",
          find(said, "words", r"- ([\d,]+) for the entry"),
          find(written, "header", r"#define COUNT_REFLECTIONS_WORK_ENTRY ([\d.]+)"),
          find(python, "python", r"floor_cost = ([\d.]+)"))
    agree("a shortcut past the entry",
          find(said, "words", r"INT64_MAX at once, ([\d,]+) more"),
          find(written, "header", r"return floor_cost \+ ([\d.]+);"),
          find(python, "python", r"return floor_cost \+ ([\d.]+)"))
    # The passes' prices.
    agree_each(("a pass's price of a search", "a pass's price of a test"),
               find(said, "words", r"at (\d+) instructions a search and (\d+) a test", 2),
               find(written, "header", r"passes \+= ([\d.]+) \* searches \+ ([\d.]+) \* tests;", 2),
               find(python, "python", r"passes \+= ([\d.]+) \* searches \+ ([\d.]+) \* tests", 2))
    # The passes' resolutions, and their margins with room.
    agree("the first pass's resolution", find(said, "words", r"resolutions p = (\d+), "),
          find(saturation, "saturation.h", r"first_resolution = (\d+);"),
          find(written, "header", r"for \(pass = 0, p = ([\d.]+); pass < 6; \+\+pass, p \*= 2\.0\)"))
    agree("the last pass's resolution", find(said, "words", r"resolutions p = 4, 8, \.\.\., (\d+),"),
          find(saturation, "saturation.h", r"last_resolution = (\d+);"),
          4 * 2 ** 5)
    margins = find(said, "words", r"from ([\d.]+), ([\d.]+), ([\d.]+), ([\d.]+), ([\d.]+) and ([\d.]+) times INT64_MAX", 6)
    measured = find(said, "words", r"alike to 5 digits: ([\d.]+), ([\d.]+), ([\d.]+), ([\d.]+), ([\d.]+), ([\d.]+)\)", 6)
    room = find(said, "words", r"to 4 digits and ([\d.]+) more")
    decides = find(written, "header", r"decides_from\[6\] = \{([\d.]+), ([\d.]+), ([\d.]+), ([\d.]+), ([\d.]+), ([\d.]+)\}", 6)
    python_decides = find(python, "python", r"_DECIDES_FROM = \(([\d.]+), ([\d.]+), ([\d.]+), ([\d.]+), ([\d.]+), ([\d.]+)\)", 6)
    if None not in (margins, measured, room, decides, python_decides):
        for p, (m, five, d, pd) in enumerate(zip(margins, measured, decides, python_decides)):
            agree(f"the margin at p = {4 << p}", m, float(f"{five:.4f}"))
            agree(f"the margin at p = {4 << p}, with room", round(m + room, 4), d, pd)
    # A row's cost, a piece's, and the kernels' gate.
    row = find(said, "words", r"them: (\d+) \+ (\d+) log2\(L \+ (\d+)\)", 3)
    agree_each(("a row's set-up", "a row's cost a doubling", "a row's range past its reach"), row,
               (find(written, "header", r"\(([\d.]+) \+ row_more \+ ([\d.]+) \* log_reach\)", 2) or [None, None])
               + [find(written, "header", r"count_reflections_work_log2\(wider \+ ([\d.]+)\)")],
               (find(python, "python", r"\(([\d.]+) \+ row_more \+ ([\d.]+) \* log_reach\)", 2) or [None, None])
               + [row and row[2]])
    agree("the run loop's least cost a run", find(said, "words", r"costs the run loop \(u \+ 1\) times the larger of (\d+)"),
          find(written, "header", r"by_distance > ([\d.]+) \? by_distance : [\d.]+"),
          find(python, "python", r"loop, stretch = runs \* max\(([\d.]+),"))
    agree_each(("a run's cost past its searches", "a run's cost a test of its searches"),
               find(said, "words", r"times the larger of \d+ and (\d+) \+ (\d+) t, two", 2),
               find(written, "header", r"by_distance = ([\d.]+) \+ ([\d.]+) \* count_reflections_work_search_tests", 2),
               find(python, "python", r"max\([\d.]+, ([\d.]+) \+ ([\d.]+) \* _search_tests", 2))
    agree_each(("a stretch's set-up", "a stretch's cost a unit"),
               find(said, "words", r"stretch costs (\d+) \+ (\d+) u", 2),
               find(written, "header", r"stretch = ([\d.]+) \+ ([\d.]+) \* u;", 2),
               find(python, "python", r"_search_tests\(span / \(2\.0 \* runs\)\)\), ([\d.]+) \+ ([\d.]+) \* u", 2))
    agree("the crossover", find(said, "words", r"has (\d+) runs or more \(the crossover\)"),
          find(written, "header", r"return u >= ([\d.]+) \|\|"), find(written, "header", r"below\[column\] >= ([\d.]+) &&"),
          find(python, "python", r"return stretch if u >= ([\d.]+)"),
          find(policy, "policy.h", r"crossover\(\) noexcept \{ return (\d+); \}"))
    agree("the smallest call with kernels", find(written, "header", r"\(below\[run\] \+ 1\.0\) >= ([\d.]+)"),
          find(python, "python", r"\(below\[run\] \+ 1\.0\) >= ([\d.]+)"),
          find(policy, "policy.h", r"call_size\(\) noexcept \{ return (\d+); \}"))
    # The mirror's and the rows' constants, each a term and the places that give its number
    # (tests/cost/header_constants.txt).
    places_of = {"words": said, "header": written, "python": python, "policy.h": policy}
    constants = {}
    for line in read("tests", "cost", "header_constants.txt").splitlines():
        if line.strip() and not line.startswith("#"):
            term, place, pattern = line.split("\t")
            constants.setdefault(term, []).append(find(places_of[place], place, pattern))
    for term, values in constants.items():
        agree(term, *values)
    agree("the largest shell that fits", find(written, "header", r"#define COUNT_REFLECTIONS_WORK_SHELL_THAT_FITS ([\d.]+)"),
          find(python, "python", r"shell_that_fits = ([\d.]+)"), shell_that_fits())
    agree("the triples that may saturate", find(header_text, "header", r">= ([\d.]+) /\* 2\^57 \*/"), 2.0 ** 57)
    # The items' own words.
    agree("the lanes past a stretch's end", find(said, "words", r"at most (\d+) lanes past where it ends"),
          find(written, "header", r"units \+= ([\d.]+) \* stretches;"),
          find(avx512, "lanes_avx512.h", r"static constexpr int width = (\d+);") - 1)
    agree("a search's tests a doubling", find(said, "words", r"bisects a gap no wider than its last step: (\d+) log2\(d \+ 1\) \+ \d+"),
          find(written, "header", r"return ([\d.]+) \* count_reflections_work_log2\(d \+ 1\.0\) \+ [\d.]+;"))
    agree("a search's tests past the doublings", find(said, "words", r"its last step: \d+ log2\(d \+ 1\) \+ (\d+) in all"),
          find(written, "header", r"\* count_reflections_work_log2\(d \+ 1\.0\) \+ ([\d.]+);"))
    agree("the row's rounding", find(said, "words", r"of the threshold left, T - w x\^2 over T, and (1e-\d+) more"),
          find(written, "header", r"\(t - \(w\[row\] \* x\) \* x\) / t \+ (1e-\d+);"))
    # The calls the constants were fitted to, and the file's calls now.
    agree("the calls of the file", find(said, "words", r"work_bound_calls\.txt held when they were fitted, of its (\d+) now"),
          len(calls))
    if failures:
        for failure in failures:
            print(f"FAIL: {failure}")
        sys.exit(1)


if __name__ == "__main__":
    main()
