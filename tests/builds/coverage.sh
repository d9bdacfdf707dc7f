#!/bin/sh
# SPDX-License-Identifier: MIT
# The coverage build: the project once more with gcc at
#   --coverage -O0 -fprofile-update=atomic
# in its own tree, its exactness tests run, then gcovr over the product's
# sources: every file of src/ but the test-only ones of src/testing/ (the
# definition the tests compare with, and the test-only entry).  The test-only library
# compiles the product's sources too, so what the kernel tests run through
# it counts.  Prints the line and branch figures of each file, with what
# never ran (tests/builds/coverage_figures.py, from gcov's JSON), writes an HTML
# report to BINARY/coverage/index.html (gcovr), and fails when a line of the
# product's sources never runs (LINE_FLOOR 100, the default) or branch
# coverage is below BRANCH_FLOOR percent, or when doc/testing.md's figures are
# not the measured ones.  No line or branch can be excused:
# gcovr's exclusion markers are refused in the sources and inert for the
# report.  (gcovr's own branch figures, in the HTML, leave out the branches
# of some templates: see coverage_figures.py.  The floors use the JSON.)
#   coverage.sh SOURCE BINARY BRANCH_FLOOR [LINE_FLOOR]
source=$1 binary=$2 branch_floor=$3 line_floor=${4:-100}
. "$source/tests/support/skip.sh"
command -v gcovr >/dev/null 2>&1 || skip "gcovr not found"
for tool in gcc g++ gcov python3; do command -v $tool >/dev/null 2>&1 || skip "$tool not found"; done

# The product's sources, as gcovr filters (whatever files src/ holds).
filters=
for f in $(find "$source/src" \( -name '*.h' -o -name '*.cpp' \) ! -path '*/src/testing/*' | sort); do
  if grep -n 'EXCL_\(LINE\|START\|STOP\|BR_\)' "$f"; then
    echo "FAIL: $f has a coverage exclusion marker (above)" >&2
    exit 1
  fi
  filters="$filters --filter $(printf '%s' "$f" | sed 's/[].[^$*+?(){}|\\]/\\&/g')\$"
done

# Counts from an earlier run would add to this one's.
[ -d "$binary" ] && find "$binary" -name '*.gcda' -delete
flags="--coverage -O0 -fprofile-update=atomic"
sh "$source/tests/builds/sub_build.sh" "$source" "$binary" gcc g++ '^exactness$' all \
  -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS=$flags" "-DCMAKE_C_FLAGS=$flags" \
  -DCMAKE_EXE_LINKER_FLAGS=--coverage -DCMAKE_SHARED_LINKER_FLAGS=--coverage || exit 1

out=$binary/coverage
mkdir -p "$out" || exit 1
# The counts of every object, the product's sources only, into one file,
# and the HTML report from it; then the figures and the floors.
# shellcheck disable=SC2086 # the filters are words
gcovr --root "$source" --object-directory "$binary" $filters \
  --exclude-directories '.*/CMakeFiles/[0-9][^/]*$' \
  --exclude-pattern-prefix 'COUNT_REFLECTIONS_NO_EXCLUSIONS' \
  --json "$out/coverage.json" "$binary" || exit 1
gcovr --root "$source" --add-tracefile "$out/coverage.json" --html-details "$out/index.html" || exit 1
echo "HTML report: $out/index.html"
python3 "$source/tests/builds/coverage_figures.py" "$source" "$binary" "$branch_floor" "$line_floor" "$source/doc/testing.md"
