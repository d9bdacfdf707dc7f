#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The Python module's public names as doc/using.md lists them are the
module's __all__, every one of them exists, and each has a docstring.

    python_names_agree.py SOURCE

The sentence checked is "Its public names (`__all__`) are `a`, `b` ... and
`z`." in doc/using.md: every name in backquotes up to its full stop.
"""
import os
import re
import sys

SENTENCE = re.compile(r"Its public names \(`__all__`\) are (.*?)\.(?:\s|$)", re.S)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    source = sys.argv[1]
    sys.path.insert(0, os.path.join(source, "python"))
    import count_reflections
    with open(os.path.join(source, "doc", "using.md"), encoding="utf-8") as f:
        found = SENTENCE.search(f.read())
    if not found:
        print(f"FAIL: doc/using.md has no sentence '{SENTENCE.pattern}'")
        return 1
    documented = re.findall(r"`([A-Za-z_][A-Za-z0-9_]*)`", found.group(1))
    problems = []
    if sorted(documented) != sorted(count_reflections.__all__):
        problems.append(f"doc/using.md lists {sorted(documented)}, __all__ is {sorted(count_reflections.__all__)}")
    for name in count_reflections.__all__:
        value = getattr(count_reflections, name, None)
        if value is None:
            problems.append(f"__all__ names {name}, which the module lacks")
        elif name != "__version__" and not getattr(value, "__doc__", None):
            problems.append(f"{name} has no docstring")
    for problem in problems:
        print("FAIL", problem)
    print(f"{len(documented)} documented names, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
