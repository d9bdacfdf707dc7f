#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Why each skipped test did not run, after a ctest run (ctest lists only
their names).  The build's CTestCustom.cmake runs it as ctest's post-test
command:

    skip_reasons.py BUILD_DIR

It reads the run's log (BUILD_DIR/Testing/Temporary/LastTest.log.tmp while
ctest is finishing, else LastTest.log) and prints one line a skipped test,
"  NAME: REASON", under a heading, or nothing when no test skipped.  A test
skipped when its output has a line "SKIP: REASON" (tests/support/skip.sh
and the Python tests print it before exit status 77), or when ctest's skip
expression matched (GTEST_SKIP: the reason is gtest's message after
"Skipped").  It always exits 0: a summary never fails the run.
"""
import os
import re
import sys

BLOCK = re.compile(r"^\d+/\d+ Testing: (?P<name>.*)$", re.MULTILINE)
OUTPUT = re.compile(r"^Output:\n-+\n(?P<output>.*?)<end of output>$", re.MULTILINE | re.DOTALL)


def log_text(build):
    for name in ("LastTest.log.tmp", "LastTest.log"):
        try:
            with open(os.path.join(build, "Testing", "Temporary", name), encoding="utf-8",
                      errors="replace") as log:
                return log.read()
        except OSError:
            continue
    return ""


def reason(block):
    """The skip reason of one test's block of the log, or None."""
    found = OUTPUT.search(block)
    output = found.group("output") if found else ""
    lines = output.splitlines()
    said = [line[len("SKIP: "):].strip() for line in lines if line.startswith("SKIP: ")]
    if said:
        return "; ".join(said)
    if "Skip regular expression found in output" not in block:
        return None
    # gtest: "FILE:LINE: Skipped", the message, then "[  SKIPPED ] NAME".
    message, inside = [], False
    for line in lines:
        if line.endswith(": Skipped"):
            inside = True
        elif line.startswith("[  SKIPPED ]"):
            inside = False
        elif inside and line.strip():
            message.append(line.strip())
    return " ".join(message) or "skipped (no reason given)"


def skipped(text):
    """(name, reason) of each skipped test of the log text, in its order."""
    starts = list(BLOCK.finditer(text))
    for this, following in zip(starts, starts[1:] + [None]):
        block = text[this.end():following.start() if following else len(text)]
        why = reason(block)
        if why is not None:
            yield this.group("name"), why


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip())
        return 0
    found = list(skipped(log_text(sys.argv[1])))
    if found:
        print("\nWhy the skipped tests did not run:")
        for name, why in found:
            print(f"\t{name}: {why}")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Exception as error:  # noqa: BLE001 - a summary never fails the run
        print(f"skip_reasons.py: {type(error).__name__}: {error}")
        sys.exit(0)
