#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The work bound's time rule, said once and quoted alike.

    python3 tests/cost/time_rule_agrees.py SOURCE_DIR

The public header (include/count_reflections.h.in) states the rule: the
sentence "A call takes at most ... ns per instruction of its bound, ... (...)."
The README, doc/performance.md, the man page count_reflections_work_bound(3)
and the Python module's docstring of work_bound must quote the same sentence, word for word once line breaks, comment
markers and roff escapes are set aside; the test fails, naming the file,
where one of them says anything else, or nothing.
"""
import os
import re
import sys

RULE = re.compile(r"A call takes at most [^()]* ns per instruction of its bound[^()]*\([^()]*\)\.")


def words(text):
    text = re.sub(r"(?m)^\s*\*(?!/)", " ", text)  # C comment markers
    text = text.replace("\\-", "-").replace("\\(em", "--")  # roff escapes
    text = re.sub(r"(?m)^\.[A-Z]{1,2}\s+", "", text)  # roff requests such as .B
    return re.sub(r"\s+", " ", text)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    source = sys.argv[1]
    header = os.path.join(source, "include", "count_reflections.h.in")
    with open(header, encoding="utf-8") as f:
        stated = RULE.findall(words(f.read()))
    if len(stated) != 1:
        sys.exit(f"{header}: expected the time rule once, found {len(stated)}")
    rule = stated[0]
    print(f"the rule: {rule}")
    failed = False
    for name in ("README.md", os.path.join("doc", "performance.md"), os.path.join("doc", "count_reflections_work_bound.3"),
                 os.path.join("python", "count_reflections", "__init__.py")):
        with open(os.path.join(source, name), encoding="utf-8") as f:
            quoted = RULE.findall(words(f.read()))
        if quoted != [rule]:
            print(f"FAIL: {name} says {quoted or 'nothing'}")
            failed = True
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
