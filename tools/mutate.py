#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Mutation testing of count_reflections: does the suite see small changes?

Applies a catalogue of mutation operators to the product's sources, one
mutant at a time, each in a scratch copy of the tree; builds the library and
its tests, runs the chosen labels' tests (by default every label of the main
build that can see a change to src/) under a timeout, and reports every
mutant as

  killed      a test failed (or the program crashed);
  timed out   the suite did not finish in time (a loop that no longer ends);
  survived    every test passed: a change the suite does not see;
  equivalent  survived, and tools/equivalent_mutants.txt says why no test
              can see it;
  stillborn   the mutant did not build.

The operators (the names in the ids):

  rel      a relational operator flipped: < <= > >= at the boundary or
           negated, == and != swapped;
  logic    && and || swapped;
  const    +1 and -1 on a small integer or decimal constant (the bounds,
           offsets and thresholds);
  fporder  the floating-point sum or product of three regrouped: one operand
           of the inner pair exchanged with the outer one, or the grouping
           moved (where the rounding order decides the count);
  barrier  the empty asm that keeps a product rounded removed;
  exit     an early exit deleted: a return inside an if, a break, a continue.

A mutant's id is FILE:HASH:OPERATOR:INDEX, where HASH is taken from the text
of the mutated line (and of its earlier twins in the file), so that ids stay
the same when unrelated lines move; the report gives the line number too.

Usage, from anywhere (paths are relative to the source tree):

  tools/mutate.py --list                  the mutants, without running them
  tools/mutate.py -j 8                    every mutant, 8 at a time
  tools/mutate.py --sample 20 --seed 3    a random sample of 20
  tools/mutate.py --site ID [--site ID]   chosen mutants (or an id prefix)
  tools/mutate.py --sites FILE            the mutants listed in a file

Each worker keeps a configured build under --work (default
build-mutation/ in the source tree) and reuses it from one run to the next.
Exits 1 when the tool itself fails (the unmutated suite fails, say), and
with --fail-on-survivors also when a mutant survived without a reason.
"""

import argparse
import concurrent.futures
import dataclasses
import difflib
import fnmatch
import glob
import hashlib
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import threading
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(SOURCE, "bench"))
import arguments  # noqa: E402  bench/arguments.py: strict argument types

OPERATORS = ("rel", "logic", "const", "fporder", "barrier", "exit")
DEFAULT_FILES = ["src/*.h", "src/*.cpp", "src/*/*.h", "src/*/*.cpp"]
# The test-only sources, and the code of the architectures other than
# x86-64, which this tool's builds never compile (the cross suite,
# tests/cross, runs them under emulation).
DEFAULT_EXCLUDE = ["src/testing/*", "src/platform/aarch64.h", "src/platform/ppc64le.h", "src/platform/s390x.h",
                   "src/platform/riscv64.h", "src/kernel/lanes_neon.h", "src/kernel/kernel_neon.cpp"]
EQUIVALENT = "tools/equivalent_mutants.txt"
# The labels whose tests can fail on a change to src/ in the main build: the
# counts, the work bounds and the instruction budgets, the walk, the barrier,
# hostile hosts, threads, the ELF checks and the seed.  (The sub-builds run
# the same tests under other flags; they take minutes a mutant.)
EVERY_LABEL = "^(exactness|work|budget|walk|barrier|hostile|concurrency|elf|seed)$"
SKIP_DIRS = {".git", "__pycache__"}


# ---------------------------------------------------------------------------
# The mutants.

@dataclasses.dataclass
class Mutant:
    id: str
    file: str          # relative to the source tree
    line: int          # 1-based, of the first line changed
    operator: str
    changes: dict      # line index (0-based) -> new text
    description: str

    def apply(self, lines):
        out = list(lines)
        for index, text in self.changes.items():
            out[index] = text
        return out

    def diff(self, lines):
        return "".join(difflib.unified_diff(lines, self.apply(lines), "a/" + self.file, "b/" + self.file, n=0))


def code_spans(lines):
    """For each line, the part that is code: comments, strings and
    preprocessor lines blanked (same length, so columns still match)."""
    out = []
    in_block = False
    for line in lines:
        if line.lstrip().startswith("#"):
            out.append(" " * len(line))
            continue
        chars = list(line)
        i = 0
        while i < len(chars):
            if in_block:
                if line.startswith("*/", i):
                    chars[i] = chars[i + 1] = " "
                    in_block = False
                    i += 2
                    continue
                if chars[i] != "\n":
                    chars[i] = " "
                i += 1
                continue
            if line.startswith("//", i):
                for k in range(i, len(chars)):
                    if chars[k] != "\n":
                        chars[k] = " "
                break
            if line.startswith("/*", i):
                in_block = True
                continue
            if chars[i] in "\"'":
                quote = chars[i]
                k = i + 1
                while k < len(chars) and chars[k] != quote:
                    k += 2 if chars[k] == "\\" else 1
                for m in range(i + 1, min(k, len(chars))):
                    chars[m] = "_"  # keeps `"+x"` from looking like an operator
                i = k + 1
                continue
            i += 1
        out.append("".join(chars))
    return out


RELATIONAL = {"<": ["<=", ">="], "<=": ["<", ">"], ">": [">=", "<="], ">=": [">", "<"],
              "==": ["!="], "!=": ["=="]}
# Binary operators are written with a space on each side, which keeps out
# templates, shifts, arrows and includes.
RELATIONAL_RE = re.compile(r"(?<=\s)(<=|>=|==|!=|<|>)(?=\s)")
LOGIC_RE = re.compile(r"(?<=\s)(&&|\|\|)(?=\s)")
NUMBER_RE = re.compile(r"(?<![\w.])(\d+\.\d+|\d+)(?![\w.])")
SMALL = 1 << 16
# An operand: a name (with members and scopes), maybe called with arguments
# that nest one level.
CALL_ARGS = r"\((?:[^()]|\([^()]*\))*\)"
OPERAND = r"[A-Za-z_][\w.]*(?:::[A-Za-z_]\w*)*(?:" + CALL_ARGS + r")?"
ARG = r"(?:[^(),]|\((?:[^()]|\([^()]*\))*\))+"
INFIX_RE = re.compile(r"\((" + OPERAND + r") ([+*]) (" + OPERAND + r")\) \2 (" + OPERAND + r")")
FP_FUNCTIONS = r"(?:add|add_opaque|mul|mul_plain|rounded_product)"
NESTED_RE = re.compile(r"((?:\w+::)*" + FP_FUNCTIONS + r")\(\1\((" + ARG + r"), (" + ARG + r")\), (" + ARG + r")\)")
# `const double s = A + B;` and, a few lines on, `s + C`.
PARTIAL_SUM_RE = re.compile(r"^(\s*const double (\w+) = )(" + OPERAND + r") \+ (" + OPERAND + r")(;.*)$", re.S)
BARRIER_RE = re.compile(r'^\s*__asm__\(""\s*:\s*"\+"\s*COUNT_REFLECTIONS_FP_REGISTER\(\w+\)\);\s*$')
IF_EXIT_RE = re.compile(r"^(\s*(?:\}\s*else\s+)?if\s*(?:constexpr\s*)?\(.*\))\s*(return\b[^;]*|break|continue);(\s*(?://.*)?)$", re.S)
EXIT_LINE_RE = re.compile(r"^\s*(return\b[^;]*|break|continue);\s*(?://.*)?$", re.S)


def replace_at(line, start, end, text):
    return line[:start] + text + line[end:]


def line_mutations(lines, code, index):
    """The mutants of line `index`: (operator, {index: new text}, description)."""
    line, c = lines[index], code[index]
    out = []
    for m in RELATIONAL_RE.finditer(c):
        for alternative in RELATIONAL[m.group(1)]:
            out.append(("rel", {index: replace_at(line, m.start(), m.end(), alternative)},
                        "%s -> %s" % (m.group(1), alternative)))
    for m in LOGIC_RE.finditer(c):
        other = "||" if m.group(1) == "&&" else "&&"
        out.append(("logic", {index: replace_at(line, m.start(), m.end(), other)}, "%s -> %s" % (m.group(1), other)))
    for m in NUMBER_RE.finditer(c):
        text = m.group(1)
        value = float(text) if "." in text else int(text)
        if value > SMALL or c[:m.start()].endswith("alignas("):  # an alignment must stay a power of two
            continue
        for delta in (1, -1):
            if "." in text:
                new = repr(float(value + delta))
            elif value + delta < 0:
                continue
            else:
                new = str(value + delta)
            out.append(("const", {index: replace_at(line, m.start(), m.end(), new)}, "%s -> %s" % (text, new)))
    for m in INFIX_RE.finditer(c):
        a, op, b, z = m.group(1), m.group(2), m.group(3), m.group(4)
        for new in ("(%s %s %s) %s %s" % (a, op, z, op, b), "%s %s (%s %s %s)" % (a, op, b, op, z)):
            if new != m.group(0):
                out.append(("fporder", {index: replace_at(line, m.start(), m.end(), new)}, "%s -> %s" % (m.group(0), new)))
    for m in NESTED_RE.finditer(c):
        f, a, b, z = m.group(1), m.group(2), m.group(3), m.group(4)
        for new in ("%s(%s(%s, %s), %s)" % (f, f, a, z, b), "%s(%s, %s(%s, %s))" % (f, a, f, b, z)):
            if new != m.group(0):
                out.append(("fporder", {index: replace_at(line, m.start(), m.end(), new)}, "%s -> %s" % (m.group(0), new)))
    m = PARTIAL_SUM_RE.match(c)
    if m:
        name, a, b = m.group(2), m.group(3), m.group(4)
        use = re.compile(r"\b" + name + r" \+ (" + OPERAND + r")")
        for later in range(index + 1, min(index + 4, len(lines))):
            u = use.search(code[later])
            if u:
                first = m.group(1) + a + " + " + u.group(1) + line[m.end(4):]
                second = replace_at(lines[later], u.start(), u.end(), name + " + " + b)
                out.append(("fporder", {index: first, later: second},
                            "(%s + %s) + %s -> (%s + %s) + %s" % (a, b, u.group(1), a, u.group(1), b)))
                break
    if c.strip() and BARRIER_RE.match(line):
        out.append(("barrier", {index: "\n"}, "barrier removed"))
    m = IF_EXIT_RE.match(c)
    if m:
        out.append(("exit", {index: line[:m.end(1)] + " {}" + line[m.end(2) + 1:]}, "%s deleted" % m.group(2).split()[0]))
    elif EXIT_LINE_RE.match(c) and inside_if_block(code, index):
        out.append(("exit", {index: "\n"}, "%s deleted" % c.split()[0].rstrip(";")))
    return out


def inside_if_block(code, index):
    """Whether line `index` is directly inside a block opened by an if (or
    its else), or is a break or continue anywhere in a loop or switch."""
    statement = code[index].split()[0]
    if statement in ("break;", "continue;"):
        return True
    depth = 0
    for k in range(index - 1, -1, -1):
        text = code[k]
        for ch in reversed(text):
            if ch == "}":
                depth += 1
            elif ch == "{":
                if depth == 0:
                    return bool(re.match(r"\s*(\}\s*)?(else\b|if\b)", text))
                depth -= 1
    return False


def mutants_of(relative, text):
    lines = text.splitlines(keepends=True)
    code = code_spans(lines)
    seen = {}
    out = []
    for index in range(len(lines)):
        key = lines[index].strip()
        seen[key] = seen.get(key, 0) + 1
        found = line_mutations(lines, code, index)
        if not found:
            continue
        digest = hashlib.sha1(("%s\n%d" % (key, seen[key])).encode()).hexdigest()[:8]
        per_operator = {}
        for operator, changes, description in found:
            n = per_operator.get(operator, 0)
            per_operator[operator] = n + 1
            out.append(Mutant("%s:%s:%s:%d" % (relative, digest, operator, n), relative, index + 1, operator,
                              changes, description))
    return out


def product_files(source, patterns, excludes):
    files = set()
    for pattern in patterns:
        for path in glob.glob(os.path.join(source, pattern)):
            relative = os.path.relpath(path, source)
            if not any(fnmatch.fnmatch(relative, e) for e in excludes):
                files.add(relative)
    return sorted(files)


def read_equivalent(path):
    reasons = {}
    if not os.path.exists(path):
        return reasons
    with open(path) as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            parts = line.split(None, 1)
            if len(parts) < 2:
                sys.exit("%s:%d: a mutant id needs its reason" % (path, number))
            reasons[parts[0]] = parts[1]
    return reasons


# ---------------------------------------------------------------------------
# The workers: a copy of the tree and a configured build each.

def sync_tree(source, destination, skip):
    """Copies the tree (without version control or build trees) to
    `destination`, rewriting only the files whose contents differ, so that
    the build there stays up to date with the least rebuilding, and
    removing the files the tree no longer has."""
    kept = set()
    for root, dirs, files in os.walk(source):
        relative_root = os.path.relpath(root, source)
        top = relative_root == "."  # build trees and dpkg's obj-* trees lie at the top (tests/builds/ is source)
        dirs[:] = [d for d in dirs if d not in SKIP_DIRS and not (top and d.startswith(("build", "obj-")))
                   and not d.endswith(".egg-info") and os.path.join(root, d) not in skip]
        target_root = os.path.normpath(os.path.join(destination, relative_root))
        os.makedirs(target_root, exist_ok=True)
        for name in files:
            src, dst = os.path.join(root, name), os.path.join(target_root, name)
            if os.path.islink(src):
                continue
            kept.add(os.path.normpath(dst))
            with open(src, "rb") as f:
                data = f.read()
            if os.path.exists(dst):
                with open(dst, "rb") as f:
                    if f.read() == data:
                        continue
            with open(dst, "wb") as f:
                f.write(data)
            shutil.copymode(src, dst)
    for root, _, files in os.walk(destination):
        for name in files:
            path = os.path.normpath(os.path.join(root, name))
            if path not in kept:
                os.remove(path)


def run(command, timeout, cwd=None):
    """Runs a command in its own process group; returns (status, output),
    status None on a timeout (the whole group is ended)."""
    process = subprocess.Popen(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               start_new_session=True, text=True, errors="replace")
    try:
        output, _ = process.communicate(timeout=timeout)
        return process.returncode, output
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        output, _ = process.communicate()
        return None, output


class Worker:
    def __init__(self, number, options):
        self.options = options
        self.root = os.path.join(options.work, "worker-%d" % number)
        self.tree = os.path.join(self.root, "tree")
        self.build = os.path.join(self.root, "build")

    def prepare(self):
        o = self.options
        sync_tree(o.source, self.tree, {os.path.abspath(o.work)})
        if not os.path.exists(os.path.join(self.build, "CMakeCache.txt")):
            status, output = run(["cmake", "-S", self.tree, "-B", self.build, "-DCMAKE_BUILD_TYPE=Release",
                                  "-DBUILD_TESTING=ON", "-DCOUNT_REFLECTIONS_TEST_SUB_BUILDS=OFF",
                                  "-DCOUNT_REFLECTIONS_TEST_INSTALL=OFF", "-DCOUNT_REFLECTIONS_BUILD_BENCHMARKS=OFF",
                                  "-DCOUNT_REFLECTIONS_BUILD_EXAMPLES=OFF"] + o.cmake_option, 600)
            if status != 0:
                raise RuntimeError("configuring %s failed:\n%s" % (self.build, output))
        status, output = self.compile()
        if status != 0:
            raise RuntimeError("the unmutated tree does not build in %s:\n%s" % (self.build, output))
        started = time.monotonic()
        status, output = self.test(o.timeout or 600)
        if status != 0:
            raise RuntimeError("the unmutated suite fails in %s:\n%s" % (self.build, output))
        return time.monotonic() - started

    def compile(self):
        targets = ["--target", "count_reflections"] + self.options.programs if self.options.programs else []
        return run(["cmake", "--build", self.build, "-j", str(self.options.build_jobs)] + targets,
                   self.options.build_timeout)

    def test(self, timeout):
        o = self.options
        command = ["ctest", "--test-dir", self.build, "-L", o.label, "--no-tests=error", "--stop-on-failure",
                   "-j", str(o.test_jobs), "--timeout", str(timeout)]
        if o.tests:
            command += ["-R", o.tests]
        return run(command, timeout * 2 + 30)

    def try_mutant(self, mutant, timeout):
        path = os.path.join(self.tree, mutant.file)
        with open(path) as f:
            original = f.read()
        lines = original.splitlines(keepends=True)
        try:
            with open(path, "w") as f:
                f.write("".join(mutant.apply(lines)))
            status, output = self.compile()
            if status != 0:
                return "stillborn", output
            status, output = self.test(timeout)
            if status is None or "***Timeout" in output:
                return "timed out", output
            return ("survived" if status == 0 else "killed"), output
        finally:
            with open(path, "w") as f:
                f.write(original)


# ---------------------------------------------------------------------------

def operator_list(text):
    """Operator names, comma-separated, each one of OPERATORS."""
    unknown = [name for name in text.split(",") if name not in OPERATORS]
    if unknown:
        raise argparse.ArgumentTypeError(f"unknown operator {unknown[0]!r} (the operators: {', '.join(OPERATORS)})")
    return text


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter,
                                     epilog="\n\n".join(__doc__.split("\n\n")[1:]))
    parser.add_argument("--source", type=arguments.directory, default=SOURCE, help="the source tree (default: this tool's)")
    parser.add_argument("--files", nargs="+", default=DEFAULT_FILES, metavar="GLOB",
                        help="the product's sources, relative to the tree (default: %(default)s)")
    parser.add_argument("--exclude", nargs="+", default=DEFAULT_EXCLUDE, metavar="GLOB",
                        help="test-only sources left alone (default: %(default)s)")
    parser.add_argument("--operators", type=operator_list, default=",".join(OPERATORS),
                        help="the operators to apply, comma-separated (default: all, %(default)s)")
    parser.add_argument("--list", action="store_true", help="list the mutants and stop")
    parser.add_argument("--diff", action="store_true", help="with --list, show each mutant's diff")
    parser.add_argument("--site", action="append", default=[], metavar="ID",
                        help="only this mutant, or the mutants whose id starts with ID (repeatable)")
    parser.add_argument("--sites", metavar="FILE", type=arguments.existing_file, help="the mutants listed in FILE, one id (or prefix) a line")
    parser.add_argument("--sample", type=arguments.positive_int, help="a random sample of this many mutants")
    parser.add_argument("--seed", type=arguments.non_negative_int, default=1, help="the sample's seed (default: %(default)s)")
    parser.add_argument("-j", "--jobs", type=arguments.positive_int, default=max(1, (os.cpu_count() or 2) // 2),
                        help="mutants built and tested at once (default: %(default)s)")
    parser.add_argument("--cpus", type=arguments.positive_int, default=os.cpu_count() or 2,
                        help="processes the mutants share: each builds and tests with CPUS // JOBS "
                             "(default: the number of cores, %(default)s)")
    parser.add_argument("--label", type=arguments.regex, default=EVERY_LABEL,
                        help="the ctest labels to run, a regex (default: every label of the main build that "
                             "can see a change to src/: %(default)s)")
    parser.add_argument("--tests", type=arguments.regex, help="a ctest -R regex within the label (a quicker subset)")
    parser.add_argument("--programs", help="the test programs to build, comma-separated (default: every "
                                           "target, so that scripted tests find what they run)")
    parser.add_argument("--timeout", type=arguments.positive_seconds, help="seconds for one mutant's tests (default: 10 times the "
                                                      "unmutated suite's, at least 30)")
    parser.add_argument("--work", help="where the workers' trees and builds go (default: build-mutation/ in "
                                       "the source tree)")
    parser.add_argument("--equivalent", type=arguments.existing_file, help="the file of equivalent mutants (default: %s)" % EQUIVALENT)
    parser.add_argument("--json", metavar="FILE", help="also write the results as JSON")
    parser.add_argument("--cmake-option", action="append", default=[], metavar="-DNAME=VALUE",
                        help="one more option for the workers' builds (repeatable)")
    parser.add_argument("--fail-on-survivors", action="store_true",
                        help="exit 2 when a mutant survived that the equivalents file does not list")
    parser.add_argument("--check-equivalents", action="store_true",
                        help="exit 1, naming them, if the equivalents file lists ids that no longer exist")
    o = parser.parse_args()
    if o.diff and not o.list:
        parser.error("--diff goes with --list")
    if o.programs is not None and not re.fullmatch(r"[A-Za-z0-9_]+(,[A-Za-z0-9_]+)*", o.programs):
        parser.error(f"argument --programs: not a comma-separated list of target names: {o.programs!r}")
    o.source = os.path.abspath(o.source)
    o.work = os.path.abspath(o.work or os.path.join(o.source, "build-mutation"))
    o.equivalent = o.equivalent or os.path.join(o.source, EQUIVALENT)
    o.programs = o.programs.split(",") if o.programs else []
    operators = set(o.operators.split(","))

    mutants = []
    for relative in product_files(o.source, o.files, o.exclude):
        with open(os.path.join(o.source, relative)) as f:
            mutants += [m for m in mutants_of(relative, f.read()) if m.operator in operators]
    ids = [m.id for m in mutants]
    if len(set(ids)) != len(ids):
        sys.exit("internal error: duplicate mutant ids")
    if o.check_equivalents:
        stale = sorted(set(read_equivalent(o.equivalent)) - set(ids))
        for s in stale:
            print("%s: %s names no mutant of the present sources" % (o.equivalent, s))
        print("%d ids listed, %d stale" % (len(read_equivalent(o.equivalent)), len(stale)))
        return 1 if stale else 0
    if o.sites:
        with open(o.sites) as f:
            o.site += [line.split()[0] for line in f if line.strip() and not line.startswith("#")]
    if o.site:
        mutants = [m for m in mutants if any(m.id == s or m.id.startswith(s) for s in o.site)]
        if not mutants:
            sys.exit("no mutant matches %s" % " ".join(o.site))
    if o.sample is not None and o.sample < len(mutants):
        mutants = sorted(random.Random(o.seed).sample(mutants, o.sample), key=lambda m: (m.file, m.line, m.id))
    sources = {}
    for m in mutants:
        if m.file not in sources:
            with open(os.path.join(o.source, m.file)) as f:
                sources[m.file] = f.read().splitlines(keepends=True)

    if o.list:
        for m in mutants:
            print("%-44s %s:%d  %s" % (m.id, m.file, m.line, m.description.strip()))
            if o.diff:
                print(m.diff(sources[m.file]), end="")
        counts = {}
        for m in mutants:
            counts[m.operator] = counts.get(m.operator, 0) + 1
        print("%d mutants: %s" % (len(mutants), ", ".join("%s %d" % kv for kv in sorted(counts.items()))))
        return 0

    equivalent = read_equivalent(o.equivalent)
    jobs = max(1, min(o.jobs, len(mutants)))
    o.build_jobs = max(1, o.cpus // jobs)
    o.test_jobs = max(1, o.cpus // jobs)
    o.build_timeout = 900
    print("%d mutants of %d files, %d at a time; tests: label %s%s; programs: %s" % (
        len(mutants), len(set(m.file for m in mutants)), jobs, o.label, ", -R " + o.tests if o.tests else "",
        " ".join(o.programs) or "every target"), flush=True)

    workers = [Worker(n, o) for n in range(jobs)]
    try:
        with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
            baseline = max(pool.map(Worker.prepare, workers))
    except RuntimeError as e:
        print("FAIL: %s" % e, file=sys.stderr)
        return 1
    timeout = o.timeout or max(30.0, 10 * baseline)
    print("the unmutated suite passes in %.1f s; each mutant's tests get %.0f s" % (baseline, timeout), flush=True)

    results = {}
    lock = threading.Lock()
    queue = list(mutants)
    started = time.monotonic()

    def work(worker):
        while True:
            with lock:
                if not queue:
                    return
                m = queue.pop(0)
            verdict, output = worker.try_mutant(m, timeout)
            if verdict == "survived" and m.id in equivalent:
                verdict = "equivalent"
            with lock:
                results[m.id] = (verdict, output)
                print("[%d/%d] %-10s %s  (%s:%d %s)" % (len(results), len(mutants), verdict, m.id, m.file, m.line,
                                                      m.description.strip()), flush=True)

    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        for f in [pool.submit(work, w) for w in workers]:
            f.result()

    verdicts = ["killed", "timed out", "survived", "equivalent", "stillborn"]
    tally = {v: 0 for v in verdicts}
    for verdict, _ in results.values():
        tally[verdict] += 1
    survivors = [m for m in mutants if results[m.id][0] == "survived"]
    if survivors:
        print("\nSurvivors (no test sees them, and no reason is given):")
        for m in survivors:
            print("\n%s  %s:%d  %s\n%s" % (m.id, m.file, m.line, m.description.strip(), m.diff(sources[m.file])),
                  end="")
    stillborn = [m for m in mutants if results[m.id][0] == "stillborn"]
    if stillborn:
        print("\nStillborn (the operator made code that does not compile):")
        for m in stillborn:
            print("  %s  %s:%d  %s" % (m.id, m.file, m.line, m.description.strip()))
    stale = [i for i in equivalent if i in results and results[i][0] != "equivalent"]
    for i in stale:
        print("note: %s is listed as equivalent but was %s" % (i, results[i][0]))
    valid = len(mutants) - tally["stillborn"] - tally["equivalent"]
    score = 100.0 * (tally["killed"] + tally["timed out"]) / valid if valid else 100.0
    print("\n%d mutants in %.0f s: %s; score %.1f%% (killed and timed out, of those built and not equivalent)" % (
        len(mutants), time.monotonic() - started, ", ".join("%s %d" % (v, tally[v]) for v in verdicts), score))
    if o.json:
        with open(o.json, "w") as f:
            json.dump([{"id": m.id, "file": m.file, "line": m.line, "operator": m.operator,
                        "description": m.description.strip(), "verdict": results[m.id][0],
                        "reason": equivalent.get(m.id)} for m in mutants], f, indent=1)
    if o.fail_on_survivors and survivors:
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
