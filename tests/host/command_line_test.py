#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs one command line against the table of cases (command_line_cases.txt)
and against the cases a table cannot hold: --help, output that cannot be
written (a full disk, a closed pipe, a closed descriptor), the library
named by COUNT_REFLECTIONS_LIBRARY, and arguments no shell word can carry.

    command_line_test.py [--numbers] PROGRAM LIBRARY COMMAND...

PROGRAM is the name its messages start with; LIBRARY the built library (for
@LIB@, and COUNT_REFLECTIONS_LIBRARY).  With --numbers, only the table's
calls of six numbers and no option, and none of the other cases: the
grammar of the numbers alone, for a program with options of its own that
reads them the same way (bench/one_call, COMMAND ending in its LIBRARY).
Every failure is printed with the arguments; the exit status is 1 if any
case failed.
"""
import os
import shlex
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def rows(name, heading):
    """(line number, fields) of each case of the table NAME beside this
    script, whose columns HEADING names ("STATUS | OUTPUT | ARGUMENTS")."""
    columns = heading.count("|") + 1
    with open(os.path.join(HERE, name), encoding="utf-8") as table:
        for number, line in enumerate(table, 1):
            if not line.strip() or line.startswith("#"):
                continue
            fields = line.rstrip("\n").split("|", columns - 1)
            if len(fields) != columns:
                sys.exit(f"{name}:{number}: not {heading}")
            yield number, [field.strip() for field in fields]


def cases(library):
    for number, (status, output, arguments) in rows("command_line_cases.txt", "STATUS | OUTPUT | ARGUMENTS"):
        words = [w.replace("@LIB@", library) for w in shlex.split(arguments)]
        yield number, int(status), output, words


def numbers_only(status, output, words):
    """A call of six numbers, refused for its numbers if refused at all."""
    return (len(words) == 6 and not any(w.startswith("--") for w in words) and status in (0, 2)
            and not output.startswith(("unknown option", "expected six")))


def main():
    numbers = sys.argv[1:2] == ["--numbers"]
    arguments = sys.argv[2:] if numbers else sys.argv[1:]
    if len(arguments) < 3:
        sys.exit(__doc__)
    program, library, command = arguments[0], arguments[1], arguments[2:]
    environment = dict(os.environ, COUNT_REFLECTIONS_LIBRARY=library)
    failures = []

    def run(words, env=None, **redirect):
        done = subprocess.run(command + words, env=env or environment, stdin=subprocess.DEVNULL,
                              **({"capture_output": True} if not redirect else redirect))
        return done

    def check(where, words, status, stdout=None, stderr=None, done=None):
        done = done or run(words)
        out = done.stdout.decode("utf-8", "replace") if done.stdout is not None else None
        err = done.stderr.decode("utf-8", "replace")
        problems = []
        if done.returncode != status:
            problems.append(f"exit status {done.returncode}, expected {status}")
        if stdout is not None and out != stdout:
            problems.append(f"stdout {out!r}, expected {stdout!r}")
        if stderr is not None:
            prefix = stderr.endswith("...")
            want = f"{program}: {stderr[:-3] if prefix else stderr}"
            lines = err.split("\n")
            if len(lines) != 2 or lines[1] != "" or not (lines[0].startswith(want) if prefix else lines[0] == want):
                problems.append(f"stderr {err!r}, expected one line {want!r}{' and more' if prefix else ''}")
        elif err:
            problems.append(f"stderr {err!r}, expected nothing")
        if problems:
            failures.append(f"{where}: {shlex.join(words)}: " + "; ".join(problems))

    for number, status, output, words in cases(library):
        if numbers and not numbers_only(status, output, words):
            continue
        where = f"command_line_cases.txt:{number}"
        if status == 0:
            check(where, words, 0, stdout=output + "\n")
        else:
            check(where, words, status, stdout="", stderr=output)

    if numbers:
        return report(program, failures)
    # --help and -h: the help on standard output, nothing else.
    for flag in ("--help", "-h", "3 1 1 1 2 1 --help"):
        done = run(flag.split())
        if done.returncode != 0 or not done.stdout.startswith(b"usage: ") or done.stderr:
            failures.append(f"{flag}: exit {done.returncode}, stdout {done.stdout[:40]!r}, stderr {done.stderr!r}")
    # An output that cannot be written: exit status 1 and a message.
    full = "cannot write the output: No space left on device"
    for words in (["--help"], [], ["3", "1", "1", "1", "inf", "1"]):
        with open("/dev/full", "wb") as sink:
            done = run(words, stdout=sink, stderr=subprocess.PIPE)
        check("> /dev/full", words, 1, stderr=full, done=done)
    # A pipe whose reader has gone: the same, not a silent death by SIGPIPE
    # (the child starts with SIGPIPE at its default, as from a shell).
    for words in (["--help"], ["3", "1", "1", "1", "inf", "1"]):
        read_end, write_end = os.pipe()
        os.close(read_end)
        with os.fdopen(write_end, "wb") as sink:
            done = run(words, stdout=sink, stderr=subprocess.PIPE)
        check("| closed pipe", words, 1, stderr="cannot write the output: Broken pipe", done=done)
    done = subprocess.run(command, env=environment, stdin=subprocess.DEVNULL, stderr=subprocess.PIPE,
                          stdout=subprocess.DEVNULL, pass_fds=(), close_fds=True,
                          preexec_fn=lambda: os.close(1))
    check("stdout closed", [], 1, stderr="cannot write the output: Bad file descriptor", done=done)
    # One rule for the library in both command lines: --library, else
    # COUNT_REFLECTIONS_LIBRARY when it is not empty, else the program's
    # own default (the host's build, the module's bundled copy or the
    # SONAME, which LD_LIBRARY_PATH lets the loader find here).
    loader = dict(environment, LD_LIBRARY_PATH=os.path.dirname(os.path.abspath(library)))
    for value, words, status, output in (
            ("/nonexistent.so", [], 1, "cannot load /nonexistent.so: ..."),
            ("/", [], 1, "cannot load /: ..."),
            ("libm.so.6", [], 1, "libm.so.6 has no symbol count_reflections_shoebox_test"),
            ("/nonexistent.so", ["--library", library], 0, "7"),
            ("", [], 0, "7")):
        where = f"COUNT_REFLECTIONS_LIBRARY={value!r}"
        done = run(words, env=dict(loader, COUNT_REFLECTIONS_LIBRARY=value))
        if status == 0:
            check(where, words, 0, stdout=output + "\n", done=done)
        else:
            check(where, words, status, stdout="", stderr=output, done=done)
    # Arguments no table line can carry.
    long_shell = "1" + "0" * 5000
    check("long MAX_SHELL", [long_shell, "1", "1", "1", "2", "1"], 2,
          stdout="", stderr="MAX_SHELL: outside int32 (-2147483648 to 2147483647): '1...")
    check("long real", ["3", "1", "1", "1", "1" + "0" * 5000, "1"], 0, stdout="63\n")
    check("newline", ["3", "1", "1", "1", "1\n", "1"], 2, stdout="",
          stderr="RADIUS: not a real number: '1\\x0a'")
    check("not UTF-8", ["3", "1", "1", "1", os.fsdecode(b"\xff"), "1"], 2, stdout="",
          stderr="RADIUS: not a real number: '\\xff'")

    return report(program, failures)


def report(program, failures):
    for failure in failures:
        print("FAIL", failure)
    print(f"{program}: {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
