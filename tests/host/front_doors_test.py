#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs every front door against its table of cases (front_door_cases.txt):
each program and script the documentation names rejects malformed and
out-of-range input with a message that names the argument, and answers
--help with exit status 0, writing nothing.

    front_doors_test.py SOURCE BUILD LIBRARY [NAME=PROGRAM ...]

SOURCE is the source tree, BUILD the build tree, LIBRARY the built library;
each NAME=PROGRAM is a built program (an empty word is ignored, so that a
build without the benchmark passes none of its programs).  The cases of a
program not given are left out and listed; a failure is printed with its
line and arguments; the exit status is 1 if any case failed.
"""
import os
import re
import shlex
import signal
import subprocess
import sys
import tempfile

from command_line_test import rows  # the table reader, beside this script

TIMEOUT = 30  # seconds; every case takes well under one


def cases(substitutions):
    for number, (program, status, output, arguments) in rows("front_door_cases.txt",
                                                             "PROGRAM | STATUS | OUTPUT | ARGUMENTS"):
        words = shlex.split(arguments)
        for key, value in substitutions.items():
            words = [w.replace(key, value) for w in words]
            output = output.replace(key, value)
        yield number, program, int(status), output, words


def matches(pattern, text):
    """pattern, with "..." for any text, against the whole of text."""
    return re.fullmatch(".*".join(re.escape(part) for part in pattern.split("...")), text, re.DOTALL) is not None


def tree_state(source):
    """Every file of the source tree (build trees, version control and
    bytecode caches aside) with its size and modification time."""
    state = {}
    for top, directories, files in os.walk(source):
        directories[:] = [d for d in directories
                          if not (d.startswith("build") or d.startswith("obj-") or d in (".git", "__pycache__"))]
        for name in files:
            path = os.path.join(top, name)
            info = os.lstat(path)
            state[os.path.relpath(path, source)] = (info.st_size, info.st_mtime_ns)
    return state


def changes(before, after):
    return sorted(f"{path} {'written' if path not in before else 'removed' if path not in after else 'changed'}"
                  for path in set(before) | set(after) if before.get(path) != after.get(path))


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    source, build, library = (os.path.abspath(p) for p in sys.argv[1:4])
    built = dict(word.split("=", 1) for word in sys.argv[4:] if word)
    environment = dict(os.environ, COUNT_REFLECTIONS_LIBRARY=library, PYTHONPATH=os.path.join(source, "python"),
                       PYTHONDONTWRITEBYTECODE="1")
    substitutions = {"@LIB@": library, "@BUILD@": build, "@SOURCE@": source}
    failures, left_out, ran = [], set(), 0
    state = tree_state(source)
    for number, program, status, output, words in cases(substitutions):
        if program == "-m count_reflections":
            command = [sys.executable, "-m", "count_reflections"]
        elif program.endswith(".py"):
            command = [sys.executable, os.path.join(source, program)]
        elif program.endswith(".sh"):
            command = ["sh", os.path.join(source, program)]
        elif program in built:
            command = [built[program]]
        else:
            left_out.add(program)
            continue
        ran += 1
        where = f"front_door_cases.txt:{number}: {program} {shlex.join(words)}"
        with tempfile.TemporaryDirectory() as scratch:
            # In a session of its own, so that a case that hangs goes with
            # whatever it started.
            child = subprocess.Popen(command + words, cwd=scratch, env=environment, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
            try:
                stdout, stderr = child.communicate(timeout=TIMEOUT)
            except subprocess.TimeoutExpired:
                os.killpg(child.pid, signal.SIGKILL)
                child.communicate()
                failures.append(f"{where}: still running after {TIMEOUT} s (killed)")
                continue
            left = os.listdir(scratch)
        out = stdout.decode("utf-8", "replace")
        err = stderr.decode("utf-8", "replace")
        problems = []
        if child.returncode != status:
            problems.append(f"exit status {child.returncode}, expected {status}")
        if status == 0:
            first = out.split("\n", 1)[0]
            if not matches(output, first):
                problems.append(f"first line of stdout {first!r}, expected {output!r}")
            if err:
                problems.append(f"stderr {err!r}, expected nothing")
        else:
            last = err.rstrip("\n").rsplit("\n", 1)[-1]
            if not matches(output, last):
                problems.append(f"last line of stderr {last!r}, expected {output!r}")
            if out:
                problems.append(f"stdout {out[:200]!r}, expected nothing")
        if left:
            problems.append(f"wrote {', '.join(sorted(left))} in its working directory")
        now = tree_state(source)
        if now != state:
            problems.append("changed the source tree: " + ", ".join(changes(state, now)[:10]))
            state = now
        if problems:
            failures.append(f"{where}: " + "; ".join(problems))
    for failure in failures:
        print("FAIL", failure)
    if left_out:
        print(f"not built, their cases left out: {', '.join(sorted(left_out))}")
    print(f"{ran} cases, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
