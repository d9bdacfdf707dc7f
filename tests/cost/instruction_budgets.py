#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The instruction budgets of tests/instruction_budgets.txt.

    python3 tests/cost/instruction_budgets.py BUILD_DIR NAME...       check these calls (the test budget.NAME)
    python3 tests/cost/instruction_budgets.py BUILD_DIR --all [-j N]  check every call
    python3 tests/cost/instruction_budgets.py BUILD_DIR --update [-j N]  measure every call again, rewrite the file

Each call is made by BUILD_DIR/bench/one_call on the shipped library,
BUILD_DIR/libcount_reflections.so, under callgrind counting inside the
exported function (bench/callgrind.py).  A call fails when its count is not
the one in the file, or when it runs more than 3 % over its budget (the
call, the instructions, the budget and their ratio are printed, with the
command that replays it); more than 3 % under its budget is said, not
failed: a change that makes a call faster lowers the budget in the same
commit.  --update measures every call twice (the two counts must agree to
the instruction), writes each one's instructions as its budget and fills in
a count given as "-"; the table shows the old budget against the new one.
-j N (default 2) is the number of valgrind runs at once for --all and
--update; under ctest each call is a test of its own, and ctest -j sets it.

Exit status: 0 passed, 1 failed, 77 skipped (no valgrind, or a CPU without
AVX2, on which the calls past the switch take another path); under CI
(the environment variable CI set) a skip is a failure, as for every test
that cannot run.
"""
import argparse
import concurrent.futures
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "bench"))
import arguments  # noqa: E402  bench/arguments.py
import callgrind  # noqa: E402  bench/callgrind.py

BUDGETS = os.path.join(HERE, "instruction_budgets.txt")
OVER = 1.03   # a call may run at most this much of its budget
UNDER = 0.97  # below this much of it, the budget should come down
TIMEOUT = 300  # seconds under valgrind: a call this slow is far over any budget here


def timeout(call):
    """Seconds under valgrind for a call: a minute, and a second for every
    million instructions of its budget (callgrind runs far faster), so that
    a call that loses its way fails within minutes, not hours."""
    return min(TIMEOUT, 60 + (call.budget or 0) / 1e6)


class Call:
    """One line of the budget file."""

    def __init__(self, number, line):
        fields = line.split(None, 9)
        if len(fields) < 9:
            raise ValueError(f"{BUDGETS}:{number}: expected name, 6 arguments, count, budget, origin")
        self.name, self.shell = fields[0], int(fields[1])
        self.reals = fields[2:7]
        for text in self.reals:
            float.fromhex(text)  # hex floats or inf: a malformed one stops here
        self.count = None if fields[7] == "-" else int(fields[7])
        self.budget = None if fields[8] == "-" else int(fields[8])
        self.origin = fields[9].strip() if len(fields) > 9 else ""

    def args(self):
        return [str(self.shell), *self.reals]

    def line(self):
        return " ".join([self.name, *self.args(), str(self.count), str(self.budget), self.origin]).rstrip()


def read(path=BUDGETS):
    """(the file's lines, its calls by line index)."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    calls = {i: Call(i + 1, line) for i, line in enumerate(lines) if line.strip() and not line.startswith("#")}
    names = [c.name for c in calls.values()]
    if len(set(names)) != len(names):
        sys.exit(f"{path}: a name is given twice")
    return lines, calls


def can_run(one_call, library):
    callgrind.skip_unless_countable("the budgets are")
    for path in (one_call, library):
        if not os.path.exists(path):
            sys.exit(f"not built: {path}")


def measure(one_call, library, call):
    """(count, instructions), or a message saying why there are none."""
    try:
        count, n = callgrind.instructions(one_call, library, call.args(), timeout=timeout(call))
    except subprocess.TimeoutExpired:
        return None, f"more than {timeout(call):.0f} s under valgrind"
    except callgrind.CallgrindError as e:
        return None, str(e)
    return count, int(n)


def check(one_call, library, call):
    """(whether the call passes, the lines that say so)."""
    say = [f"{call.name}: max_shell {call.shell}, scales {' '.join(call.reals[:3])}, radius {call.reals[3]}, "
           f"radius_scale {call.reals[4]}  ({call.origin})"]
    replay = "  replay: " + " ".join(callgrind.command(one_call, library, call.args()))
    count, n = measure(one_call, library, call)
    if count is None:
        return False, say + [f"FAIL: {n}", replay]
    if call.count is None or call.budget is None:
        return False, say + [f"FAIL: no count or budget in {BUDGETS} (measured: count {count}, "
                             f"{n:,} instructions; fill them in with --update)"]
    ratio = n / call.budget
    say.append(f"  count {count:,}, instructions {n:,}, budget {call.budget:,}, ratio {ratio:.4f}")
    ok = True
    if count != call.count:
        say.append(f"FAIL: the call returned {count}, the file says {call.count}")
        ok = False
    if ratio > OVER:
        say += [f"FAIL: {(ratio - 1) * 100:+.1f} % over the budget, more than the {(OVER - 1) * 100:.0f} % allowed",
                replay]
        ok = False
    elif ratio < UNDER:
        say.append(f"NOTE: {(ratio - 1) * 100:+.1f} % under the budget: lower it in the same commit "
                   f"(python3 tests/cost/instruction_budgets.py BUILD_DIR --update)")
    return ok, say


def update(one_call, library, lines, calls, jobs):
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        runs = {(i, r): pool.submit(measure, one_call, library, c) for i, c in calls.items() for r in (0, 1)}
        runs = {k: f.result() for k, f in runs.items()}
    print("| name | count | old budget | new budget | new / old |")
    print("|---|---:|---:|---:|---:|")
    failed = []
    for i, c in calls.items():
        (count, n), second = runs[(i, 0)], runs[(i, 1)]
        if count is None:
            failed.append(f"{c.name}: {n}")
            continue
        if second != (count, n):
            failed.append(f"{c.name}: two runs differ: {count} in {n:,} and {second[0]} in {second[1]:,}")
            continue
        if c.count is not None and count != c.count:
            failed.append(f"{c.name}: the call returned {count}, the file says {c.count}")
            continue
        old = f"{c.budget:,}" if c.budget is not None else "-"
        ratio = f"{n / c.budget:.4f}" if c.budget else "-"
        print(f"| {c.name} | {count:,} | {old} | {n:,} | {ratio} |")
        c.count, c.budget = count, n
        lines[i] = c.line()
    if failed:
        sys.exit("not rewritten:\n  " + "\n  ".join(failed))
    with open(BUDGETS, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    print(f"rewrote {BUDGETS}")


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("build", type=arguments.directory, help="the build tree")
    p.add_argument("names", nargs="*", help="the calls to check, by name")
    p.add_argument("--all", action="store_true", help="check every call")
    p.add_argument("--update", action="store_true", help="rewrite the budgets from a fresh measurement")
    p.add_argument("-j", "--jobs", type=arguments.positive_int, default=2, help="valgrind runs at once (--all, --update)")
    a = p.parse_args()
    if bool(a.names) + a.all + a.update != 1:
        p.error("give names, --all or --update")
    one_call, library = callgrind.build_paths(a.build)
    lines, calls = read()
    by_name = {c.name: c for c in calls.values()}
    unknown = [n for n in a.names if n not in by_name]
    if unknown:
        p.error(f"argument names: no such call in {BUDGETS}: {', '.join(unknown)}")
    can_run(one_call, library)
    if a.update:
        update(one_call, library, lines, calls, a.jobs)
        return
    chosen = list(by_name.values()) if a.all else [by_name[n] for n in a.names]
    with concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
        results = list(pool.map(lambda c: check(one_call, library, c), chosen))
    for _, say in results:  # in the file's order, each call's lines together
        print("\n".join(say))
    failed = [c.name for c, (ok, _) in zip(chosen, results) if not ok]
    print(f"{len(chosen) - len(failed)} passed, {len(failed)} failed" + (": " + ", ".join(failed) if failed else ""))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
