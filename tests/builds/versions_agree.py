#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""One version everywhere: every place that states the project's version
states the one of CMakeLists.txt.

    versions_agree.py SOURCE BINARY

SOURCE is the source tree, BINARY its configured build tree.  Checked: the
generated header's macros (header_use.c checks COUNT_REFLECTIONS_VERSION
from them), the .pc file and the CMake package's version
file (when the build installs), the Python module's __version__ (from the
source tree), debian/changelog's newest entry, CHANGELOG.md's newest
released section (with a date), the man pages' headers, and the README's
quotes of it (the shared object's file name, the tarball's, the Debian
packages', __version__).  Each disagreement is printed; exit status 1 if
any.  The SONAME stays libcount_reflections.so.MAJOR.
"""
import os
import re
import subprocess
import sys


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    source, binary = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    found = re.search(r"project\(count_reflections VERSION ([0-9]+)\.([0-9]+)\.([0-9]+)[ )]",
                      read(os.path.join(source, "CMakeLists.txt")))
    if not found:
        sys.exit("FAIL: no project(count_reflections VERSION X.Y.Z in CMakeLists.txt")
    version = ".".join(found.groups())
    problems = []

    def expect(where, got):
        if got != version:
            problems.append(f"{where}: {got!r}, not {version}")

    header = read(os.path.join(binary, "include", "count_reflections.h"))
    macros = {name: re.search(r"#define COUNT_REFLECTIONS_VERSION_%s ([0-9]+)" % name, header) for name in
              ("MAJOR", "MINOR", "PATCH")}
    expect("count_reflections.h", ".".join(m.group(1) if m else "?" for m in macros.values()))

    pc = os.path.join(binary, "count_reflections.pc")
    if os.path.exists(pc):
        got = re.search(r"^Version: (.*)$", read(pc), re.M)
        expect("count_reflections.pc", got and got.group(1))
    package = os.path.join(binary, "count_reflectionsConfigVersion.cmake")
    if os.path.exists(package):
        got = re.search(r'set\(PACKAGE_VERSION "([^"]*)"\)', read(package))
        expect("count_reflectionsConfigVersion.cmake", got and got.group(1))

    environment = dict(os.environ, PYTHONPATH=os.path.join(source, "python"))
    environment.pop("PYTHONHOME", None)
    run = subprocess.run([sys.executable, "-c", "import count_reflections; print(count_reflections.__version__)"],
                         capture_output=True, text=True, env=environment, cwd=binary)
    expect("count_reflections.__version__ (source tree)", run.stdout.strip() or run.stderr.strip())

    debian = re.match(r"count-reflections \(([^)]*)\)", read(os.path.join(source, "debian", "changelog")))
    expect("debian/changelog", debian and debian.group(1))

    sections = re.findall(r"^## (.*)$", read(os.path.join(source, "CHANGELOG.md")), re.M)
    released = [s for s in sections if s.strip().lower() != "unreleased"]
    dated = re.match(r"([0-9.]+) — [0-9]{4}-[0-9]{2}-[0-9]{2}$", released[0]) if released else None
    expect("CHANGELOG.md, the newest released section", dated and dated.group(1))

    for page in ("count_reflections_shoebox_test.3", "count_reflections_work_bound.3"):
        man = re.search(r'^\.TH \S+ 3 \S+ "count_reflections ([^"]*)"', read(os.path.join(source, "doc", page)), re.M)
        expect(f"the man page {page}'s .TH", man and man.group(1))

    readme = read(os.path.join(source, "README.md"))
    quotes = {
        "the shared object": r"libcount_reflections\.so\.([0-9]+\.[0-9]+\.[0-9]+)",
        "the tarball": r"count_reflections-([0-9.]+)-Linux\.tar\.gz",
        "the Debian packages": r"count-reflections\*_([0-9.]+)_\*\.deb",
        "__version__": r"__version__\s+# '([0-9.]+)'",
    }
    for what, pattern in quotes.items():
        got = re.findall(pattern, readme)
        if not got:
            problems.append(f"README.md: no quote of {what}'s version ({pattern})")
        for quoted in got:
            expect(f"README.md, {what}", quoted)

    for problem in problems:
        print("FAIL", problem)
    print(f"version {version}: {len(problems)} disagreements")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
