# SPDX-License-Identifier: MIT
"""One call of one build of the library under callgrind: the firm figure.

Shared by bench/instructions.py (the benchmark's table) and
tests/cost/instruction_budgets.py (the suite's budgets).  BUILD_DIR/bench/one_call
loads the library and makes the call, under

    valgrind --tool=callgrind --toggle-collect=count_reflections_shoebox_test

so that only the instructions inside the exported function (and what it
calls) are counted: repeatable to the instruction, where times drift by tens
of percent.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

SYMBOL = "count_reflections_shoebox_test"


SKIPPED = 77  # ctest's SKIP_RETURN_CODE for the tests that count


def skip(reason):
    """Exit as skipped (77), or as failed under CI (the environment variable
    CI set), where every test that cannot run is a failure."""
    print(f"SKIP: {reason}")
    if os.environ.get("CI"):
        print("FAIL: CI is set, so this test may not skip", file=sys.stderr)
        sys.exit(1)
    sys.exit(SKIPPED)


def skip_unless_countable(what):
    """Skip (as skip() does) without valgrind, or on a CPU without AVX2,
    where the calls past the switch take another path; `what` says what the
    counts are for."""
    if shutil.which("valgrind") is None:
        skip(f"valgrind not found ({what} callgrind's counts)")
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as f:
            has_avx2 = any(line.startswith("flags") and " avx2" in line for line in f)
    except OSError:
        has_avx2 = False
    if not has_avx2:
        skip(f"no AVX2 on this CPU ({what} counts of the AVX2 path)")


class CallgrindError(Exception):
    """valgrind did not run the call, or gave no count."""


def build_paths(build):
    """(one_call, the shipped library) of a build tree."""
    build = os.path.abspath(build)
    return os.path.join(build, "bench", "one_call"), os.path.join(build, "libcount_reflections.so")


def command(one_call, lib, args, calls=1, out="callgrind.out"):
    """The valgrind command line that counts `calls` calls of one_call."""
    return ["valgrind", "--tool=callgrind", f"--toggle-collect={SYMBOL}", f"--callgrind-out-file={out}",
            one_call, lib, "--calls", str(calls), *args]


def instructions(one_call, lib, args, calls=1, timeout=None):
    """(count, instructions of one call) under callgrind; args are one_call's
    six call arguments as text.  Raises CallgrindError, or
    subprocess.TimeoutExpired after `timeout` seconds."""
    with tempfile.TemporaryDirectory() as tmp:
        run = subprocess.run(command(one_call, lib, args, calls, f"{tmp}/out"),
                             capture_output=True, text=True, timeout=timeout)
    if run.returncode != 0:
        raise CallgrindError(f"valgrind failed on {lib} {' '.join(args)}:\n{run.stderr}")
    collected = re.search(r"Collected\s*:\s*(\d+)", run.stderr)
    if collected is None:
        raise CallgrindError(f"no instruction count from callgrind:\n{run.stderr}")
    return int(run.stdout.split()[0]), int(collected.group(1)) / calls
