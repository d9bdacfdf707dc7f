#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The README's quick start, run as a reader would run it, against an
installed prefix: each of its parts (### C, ### C++ with CMake, ###
Python, ### On the command line) on its own, its files written, its sh
blocks run as one shell runs them (each line with a result comment after
the block's other lines), its Python lines evaluated.  Each snippet's
result must be the one its comment gives ("# 42").

    readme_snippets.py README PREFIX LIBDIR HOST OUT_DIR

The lines that build and install the library or the module (cmake -S .
-B build-release ..., python3 -m venv ...) are the fixtures' to run: the
install into PREFIX stands for "$HOME/.local", HOST (the built example
host) for build-release/host, and sys.executable, with PYTHONPATH and
COUNT_REFLECTIONS_LIBRARY as the caller sets them, for env/bin/python3.
"""
import os
import re
import shutil
import subprocess
import sys

BLOCK = re.compile(r"^```(\w+)\n(.*?)^```$", re.M | re.S)
RESULT = re.compile(r"^(.*?)\s+(?:#|//|/\*) (.+?)(?: \*/)?$")
# The README's lines that the fixtures stand for.
FIXTURES = ("cmake -S . -B build-release ", "/usr/bin/python3 -m venv ")
PARTS = ("C", "C++ with CMake", "Python", "On the command line")


def blocks(text, language):
    return [m.group(2) for m in BLOCK.finditer(text) if m.group(1) == language]


def section(text, heading, level="## "):
    start = text.index(level + heading + "\n")
    end = text.find("\n" + level, start + 1)
    rest = text.find("\n## ", start + 1)
    ends = [e for e in (end, rest) if e >= 0]
    return text[start:min(ends) if ends else len(text)]


def main():
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    readme, prefix, libdir, host, out = sys.argv[1:]
    text = open(readme, encoding="utf-8").read()
    quick = section(text, "Quick start")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    env = dict(os.environ)
    failures = []
    checked = 0

    def expect(what, got, want):
        nonlocal checked
        checked += 1
        if got != want:
            failures.append(f"{what}: got {got!r}, the README says {want!r}")

    def as_here(line):
        return (line.replace('"$HOME/.local"', prefix).replace("$HOME/.local", prefix)
                .replace("build-release/host", host).replace("env/bin/python3", sys.executable))

    def run_sh(block, cwd):
        """Each line with a result, after the block's other lines, in one shell."""
        lines = [as_here(line) for line in block.splitlines() if line.strip() and not line.startswith(FIXTURES)]
        setup = [line for line in lines if not RESULT.match(line)]
        for line in lines:
            found = RESULT.match(line)
            if not found:
                continue
            command, want = found.groups()
            done = subprocess.run("\n".join(setup + [command]), shell=True, cwd=cwd, env=env,
                                  capture_output=True, text=True)
            if done.returncode != 0:
                failures.append(f"{command}: exit status {done.returncode}: {done.stderr.strip()}")
            expect(command, done.stdout.strip().splitlines()[-1] if done.stdout.strip() else "", want)

    for part in PARTS:
        text_of = section(quick, part, "### ")
        where = os.path.join(out, part.split()[0].lower().replace("+", "x"))
        os.makedirs(where)
        # The files each part names, from its blocks.
        for language, name in (("c", "first.c"), ("cmake", "app/CMakeLists.txt"), ("cpp", "app/app.cpp")):
            for block in blocks(text_of, language):
                os.makedirs(os.path.dirname(os.path.join(where, name)), exist_ok=True)
                open(os.path.join(where, name), "w").write(block)
        for block in blocks(text_of, "sh"):
            run_sh(block, where)
        for python in blocks(text_of, "python"):
            scope = {}
            for line in python.splitlines():
                found = RESULT.match(line)
                if found:
                    expect(found.group(1), repr(eval(found.group(1), scope)), found.group(2).split(":")[0])
                else:
                    exec(line, scope)

    for failure in failures:
        print("FAIL", failure)
    print(f"{checked} results of the README's quick start checked, {len(failures)} failures")
    return 1 if failures or checked < 10 else 0


if __name__ == "__main__":
    sys.exit(main())
