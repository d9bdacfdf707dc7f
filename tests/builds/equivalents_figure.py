#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""doc/testing.md's count of the listed mutants is the list's.

    equivalents_figure.py SOURCE

Counts the mutants of SOURCE/tools/equivalent_mutants.txt as tools/mutate.py
reads them, and those of its last section (the survivors listed as out of
the suite's reach, not as equivalent), and checks doc/testing.md's sentence
"The file lists N mutants; M are (or 1 is) there because no test ...".  Exit status 1,
with both figures, when they differ.
"""
import os
import re
import sys

OUT_OF_REACH = "# Not equivalent: out of the suite's reach"
README = re.compile(r"The file lists ([0-9,]+) mutants; ([0-9]+) (?:is|are) there because no test")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    source = sys.argv[1]
    sys.path.insert(0, os.path.join(source, "tools"))
    sys.dont_write_bytecode = True  # nothing written into the source tree
    import mutate  # noqa: E402 - the tool's own reading of the list
    path = os.path.join(source, mutate.EQUIVALENT)
    listed = len(mutate.read_equivalent(path))
    with open(path, encoding="utf-8") as f:
        text = f.read()
    if OUT_OF_REACH not in text:
        sys.exit(f"FAIL: {path} has no section '{OUT_OF_REACH}'")
    section = text.split(OUT_OF_REACH, 1)[1].split("\n", 1)[-1]  # after the heading's line
    out_of_reach = sum(1 for line in section.splitlines() if line.strip() and not line.startswith("#"))
    with open(os.path.join(source, "doc", "testing.md"), encoding="utf-8") as f:
        found = README.search(" ".join(f.read().split()))
    verb = "is" if out_of_reach == 1 else "are"
    measured = f"The file lists {listed} mutants; {out_of_reach} {verb} there because no test"
    if found is None:
        print(f"FAIL: doc/testing.md has no sentence '{README.pattern}'; the list says: {measured}")
        return 1
    if (int(found.group(1).replace(",", "")), int(found.group(2))) != (listed, out_of_reach):
        print(f"FAIL: doc/testing.md says '{found.group(0)}', the list says '{measured}'")
        return 1
    print(f"doc/testing.md agrees with {mutate.EQUIVALENT}: {listed} mutants, {out_of_reach} out of reach")
    return 0


if __name__ == "__main__":
    sys.exit(main())
