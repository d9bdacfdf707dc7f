#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The README's first count, run as it is written: in a copy of the source
tree (without build trees or version control), its one line, from the
installation of what is missing (tools/prerequisites.sh build, which
installs nothing where the build's packages are there) to the count,
which must be the one its comment gives.

    readme_first_count.py SOURCE_DIR OUT_DIR

The line's JOBS is COUNT_REFLECTIONS_TEST_JOBS (the test's job count).
"""
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import readme_commands  # noqa: E402


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    source, out = sys.argv[1:]
    with open(os.path.join(source, "README.md"), encoding="utf-8") as f:
        first, _ = readme_commands.commands(f.read())
    command, want = re.fullmatch(r"(.*?)\s+#\s*(\S+)", first).groups()
    shutil.rmtree(out, ignore_errors=True)
    copy = os.path.join(out, "src")
    shutil.copytree(source, copy, ignore=lambda folder, names: [
        n for n in names if folder == source and (n.startswith(("build", "obj-")) or n in (".git", "env"))])
    environment = dict(os.environ, JOBS=os.environ.get("COUNT_REFLECTIONS_TEST_JOBS", "1"))
    print(f"$ {command}", flush=True)
    done = subprocess.run(command, shell=True, cwd=copy, env=environment, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True)
    last = done.stdout.strip().splitlines()[-1] if done.stdout.strip() else ""
    if done.returncode != 0 or last != want:
        print(done.stdout[-4000:])
        print(f"FAIL: exit status {done.returncode}, last line {last!r}; the README says {want!r}")
        return 1
    print(f"the README's first count: {last}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
