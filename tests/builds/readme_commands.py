#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The README's commands against what they stand for.

    readme_commands.py SOURCE_DIR

- The test command of *On a fresh Debian 12 machine* is .ci/run's command,
  character for character, and doc/testing.md's; it starts by installing
  what is missing (tools/prerequisites.sh) and takes every job count from
  JOBS.
- The first count's command installs the build's packages
  (tools/prerequisites.sh build), builds in build-release and runs the
  host, with its result in a comment (tests/builds/readme_first_count.py
  runs it).
- The dpkg -i line of *Install* installs every binary package that
  debian/control lists, each once, at debian/changelog's version.

Each disagreement is printed; the exit status is 1 if there is any.
"""
import os
import re
import sys

SECTION = "## On a fresh Debian 12 machine"
BLOCK = re.compile(r"^\s*```sh\n(.*?)^\s*```$", re.M | re.S)


def section(text, heading):
    """The text of the README's section that starts with heading."""
    start = text.index(heading)
    end = text.find("\n## ", start + len(heading))
    return text[start:end if end >= 0 else len(text)]


def commands(readme):
    """(first count, test command) of the README's fresh-machine section:
    its two sh blocks, of one line each."""
    found = [block.strip() for block in BLOCK.findall(section(readme, SECTION))]
    if len(found) != 2 or any("\n" in block for block in found):
        raise ValueError(f"{SECTION}: expected two sh blocks of one line each, found {found}")
    return found[0], found[1]


def ci_command(ci_run):
    """.ci/run's command: its one line after `cd` that is not a comment."""
    lines = [line for line in ci_run.splitlines() if line.strip() and not line.lstrip().startswith("#")]
    body = lines[lines.index(next(line for line in lines if line.startswith("cd "))) + 1:]
    if len(body) != 1:
        raise ValueError(f".ci/run: expected one command after cd, found {body}")
    return body[0].strip()


def packages(control):
    """(name, architecture) of each binary package of debian/control."""
    return re.findall(r"^Package: (\S+)\n(?:.*\n)*?Architecture: (\S+)", control, re.M)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    source = sys.argv[1]

    def read(*path):
        with open(os.path.join(source, *path), encoding="utf-8") as f:
            return f.read()

    readme, problems = read("README.md"), []
    first, suite = commands(readme)
    if suite != ci_command(read(".ci", "run")):
        problems.append(f".ci/run runs\n  {ci_command(read('.ci', 'run'))}\nthe README says\n  {suite}")
    testing = [block.strip() for block in BLOCK.findall(read("doc", "testing.md"))]
    if suite not in testing:
        problems.append(f"doc/testing.md does not give the README's test command\n  {suite}")
    if not suite.startswith("sh tools/prerequisites.sh && JOBS=${JOBS:-$(nproc)} && "):
        problems.append(f"the test command does not install what is missing, then set JOBS: {suite}")
    jobs = re.findall(r"-j\S*|COUNT_REFLECTIONS_TEST_JOBS=\S*", suite)
    if sorted(set(jobs)) != ['-j"$JOBS"', 'COUNT_REFLECTIONS_TEST_JOBS="$JOBS"']:
        problems.append(f"the test command's job counts are not all JOBS: {jobs}")
    if not re.fullmatch(r'sh tools/prerequisites\.sh build && JOBS=\$\{JOBS:-\$\(nproc\)\} && cmake -S \. -B build-release '
                        r'.* && cmake --build build-release -j"\$JOBS" && build-release/host [^#]*#\s*\d+', first):
        problems.append(f"the first count's command is not prerequisites, build-release, host, # result: {first}")

    version = re.match(r"\S+ \(([^)]+)\)", read("debian", "changelog")).group(1)
    dpkg = [line for line in readme.splitlines() if re.match(r"\s*dpkg -i ", line)]
    installed = re.findall(r"\.\./(\S+)\.deb", dpkg[0]) if len(dpkg) == 1 else []
    wanted = [f"{name}_{version}_{'all' if arch == 'all' else 'amd64'}" for name, arch in packages(read("debian", "control"))]
    if len(dpkg) != 1 or sorted(installed) != sorted(wanted):
        problems.append(f"the README's dpkg -i line installs {installed or dpkg}, debian/control's packages are {wanted}")

    for problem in problems:
        print("FAIL", problem)
    print(f"the README's test command, its first count and its dpkg -i line: {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
