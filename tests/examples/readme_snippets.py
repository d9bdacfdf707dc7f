#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The README's quick start, run as a reader would run it, against an
installed prefix: its C program built with its cc line, its CMake project
and C++ program built, its Python lines evaluated, and its command lines
run.  Each snippet's result must be the one its comment gives ("# 7").

    readme_snippets.py README PREFIX LIBDIR HOST OUT_DIR

HOST is the built example host, which the README calls as
build-release/host.  Python comes from sys.executable, with PYTHONPATH and
COUNT_REFLECTIONS_LIBRARY as the caller sets them.
"""
import os
import re
import shutil
import subprocess
import sys

BLOCK = re.compile(r"^```(\w+)\n(.*?)^```$", re.M | re.S)
RESULT = re.compile(r"^(.*?)\s+(?:#|//) (.+)$")


def blocks(text, language):
    return [m.group(2) for m in BLOCK.finditer(text) if m.group(1) == language]


def main():
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    readme, prefix, libdir, host, out = sys.argv[1:]
    text = open(readme, encoding="utf-8").read()
    quick = text[text.index("## Quick start"):text.index("\n## ", text.index("## Quick start") + 1)]
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    env = dict(os.environ, PKG_CONFIG_PATH=os.path.join(prefix, libdir, "pkgconfig"),
               LD_LIBRARY_PATH=os.path.join(prefix, libdir))
    failures = []
    checked = 0

    def expect(what, got, want):
        nonlocal checked
        checked += 1
        if got != want:
            failures.append(f"{what}: got {got!r}, the README says {want!r}")

    def run(command, cwd=out):
        done = subprocess.run(command, shell=True, cwd=cwd, env=env, capture_output=True, text=True)
        if done.returncode != 0:
            failures.append(f"{command}: exit status {done.returncode}: {done.stderr.strip()}")
        return done.stdout.strip()

    (c_program,) = blocks(quick, "c")
    open(os.path.join(out, "first.c"), "w").write(c_program)
    for line in blocks(quick, "sh"):
        for command in line.splitlines():
            found = RESULT.match(command)
            if not found:
                continue
            command, want = found.groups()
            command = command.replace("build-release/host", host)
            command = command.replace("python3 -m", f"{sys.executable} -m")
            expect(command, run(command), want)

    (cmake,) = blocks(quick, "cmake")
    (cpp,) = blocks(quick, "cpp")
    project = os.path.join(out, "cmake")
    os.makedirs(project)
    open(os.path.join(project, "CMakeLists.txt"), "w").write(cmake)
    open(os.path.join(project, "app.cpp"), "w").write(cpp)
    run(f"cmake -S . -B build -DCMAKE_PREFIX_PATH={prefix} >/dev/null && cmake --build build >/dev/null", cwd=project)
    expect("the C++ program", run("build/app", cwd=project), RESULT.match(cpp.strip().splitlines()[-1]).group(2))

    (python,) = blocks(quick, "python")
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
    return 1 if failures or checked < 6 else 0


if __name__ == "__main__":
    sys.exit(main())
