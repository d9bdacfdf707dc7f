#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The work bound against callgrind's counts, call by call.

    python3 tests/cost/work_bound_instructions.py ONE_CALL SSE2_LIB AVX2_LIB WORK_BOUND_OF [-j N] [--calls FILE]

Each call of tests/cost/work_bound_calls.txt is made by ONE_CALL
(bench/one_call.cpp) on the SSE2 and on the AVX2 copy of the shipped object
(BUILD/bench/libcount_reflections_{sse2,avx2}.so: the exported function with
its kernel forced), under callgrind counting inside the exported function
(bench/callgrind.py).  WORK_BOUND_OF (tests/cost/work_bound_of.c) computes
the public header's count_reflections_work_bound for every call, as a C
host does.  A call fails when

  - the two copies return different counts;
  - the bound is below the larger of the two instruction counts;
  - the bound is more than the call's limit (4) times the larger count, and
    more than 20,000 (the floor of calls under 5,000 instructions); a limit
    of "-" exempts the call from this side.

The table printed (call, max_shell, the SSE2 and AVX2 counts, the bound and
bound / larger count) is the one the README quotes.  -j N (default: the
environment's COUNT_REFLECTIONS_TEST_JOBS, else 2) is the number of valgrind
runs at once.

Exit status: 0 passed, 1 failed, 77 skipped (no valgrind, or a CPU without
AVX2); under CI (the environment variable CI set) a skip is a failure.
"""
import argparse
import concurrent.futures
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "bench"))
import callgrind  # noqa: E402  bench/callgrind.py

CALLS = os.path.join(HERE, "work_bound_calls.txt")
FLOOR = 20000.0  # calls under 5,000 instructions may have a bound up to this
SMALL = 5000
TIMEOUT = 600  # seconds under valgrind for one call


class Call:
    def __init__(self, number, line):
        fields = line.split(None, 8)
        if len(fields) < 8:
            sys.exit(f"{CALLS}:{number}: expected name, 6 arguments, limit, note")
        self.name, self.shell, self.reals = fields[0], int(fields[1]), fields[2:7]
        for text in self.reals:
            float.fromhex(text)  # a malformed real stops here
        self.limit = None if fields[7] == "-" else float(fields[7])
        self.note = fields[8].strip() if len(fields) > 8 else ""

    def args(self):
        return [str(self.shell), *self.reals]


def read(path):
    with open(path, encoding="utf-8") as f:
        calls = [Call(i + 1, line) for i, line in enumerate(f) if line.strip() and not line.startswith("#")]
    names = [c.name for c in calls]
    if len(set(names)) != len(names):
        sys.exit(f"{path}: a name is given twice")
    return calls


def bounds(work_bound_of, calls):
    """{name: the header's bound}, from the C program."""
    text = "".join(f"{c.name} {' '.join(c.args())}\n" for c in calls)
    out = subprocess.run([work_bound_of], input=text, capture_output=True, text=True, check=True).stdout
    return {name: float.fromhex(value) for name, value in (line.split() for line in out.splitlines())}


def measure(one_call, lib, call):
    return callgrind.instructions(one_call, lib, call.args(), timeout=TIMEOUT)


def show(x):
    return f"{x:,.0f}"


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("one_call")
    p.add_argument("sse2")
    p.add_argument("avx2")
    p.add_argument("work_bound_of")
    p.add_argument("-j", "--jobs", type=int, default=int(os.environ.get("COUNT_REFLECTIONS_TEST_JOBS", "2")))
    p.add_argument("--calls", default=CALLS, help="the table of calls (default: %(default)s)")
    a = p.parse_args()
    callgrind.skip_unless_countable("the bound is checked against")
    for path in (a.one_call, a.sse2, a.avx2, a.work_bound_of):
        if not os.path.exists(path):
            sys.exit(f"not built: {path}")
    calls = read(a.calls)
    bound = bounds(a.work_bound_of, calls)
    # The costliest calls first (by their bound), so that the pool's last
    # runs are short ones.
    runs = [(c, lib) for c in sorted(calls, key=lambda c: -bound[c.name]) for lib in (a.sse2, a.avx2)]
    with concurrent.futures.ThreadPoolExecutor(max(1, a.jobs)) as pool:
        futures = {(c.name, lib): pool.submit(measure, a.one_call, lib, c) for c, lib in runs}
        results = {}
        for key, future in futures.items():
            try:
                results[key] = future.result()
            except (callgrind.CallgrindError, subprocess.TimeoutExpired) as e:
                results[key] = e
    print("| call | max_shell | SSE2 | AVX2 | bound | bound / larger |")
    print("|---|---:|---:|---:|---:|---:|")
    failures = []
    for c in calls:
        sse2, avx2 = results[(c.name, a.sse2)], results[(c.name, a.avx2)]
        if isinstance(sse2, Exception) or isinstance(avx2, Exception):
            failures.append(f"{c.name}: {sse2 if isinstance(sse2, Exception) else avx2}")
            continue
        (count_s, n_s), (count_a, n_a) = sse2, avx2
        larger = max(n_s, n_a)
        b = bound[c.name]
        ratio = b / larger
        print(f"| {c.name} | {c.shell:,} | {show(n_s)} | {show(n_a)} | {show(b)} | {ratio:.2f} |")
        replay = (f"  replay: {' '.join(callgrind.command(a.one_call, a.sse2, c.args()))}\n"
                  f"  ({c.note})")
        if count_s != count_a:
            failures.append(f"{c.name}: SSE2 counts {count_s}, AVX2 {count_a}\n{replay}")
        if b < larger:
            failures.append(f"{c.name}: bound {b:,.0f} below the {larger:,.0f} instructions\n{replay}")
        if c.limit is not None and b > c.limit * larger and b > FLOOR:
            failures.append(f"{c.name}: bound {b:,.0f} more than {c.limit:g} times the {larger:,.0f} instructions "
                            f"(and more than the floor {FLOOR:,.0f})\n{replay}")
    exempt = [c.name for c in calls if c.limit is None]
    print(f"\n{len(calls)} calls; exempt from the upper limit: {', '.join(exempt) or 'none'}")
    if failures:
        print("FAIL:\n" + "\n".join(failures))
        sys.exit(1)
    print(f"every bound is at least its call's count, and at most its limit times it (or {FLOOR:,.0f})")


if __name__ == "__main__":
    main()
