#!/bin/sh
# SPDX-License-Identifier: MIT
# The coverage build: the project once more with gcc at
#   --coverage -O0 -fprofile-update=atomic
# in its own tree, its exactness tests run, then gcovr over the product's
# sources: every file of src/ but the test-only ones (eight_pass.*, the
# definition the tests compare with, and testing.h).  The test-only library
# compiles the product's sources too, so what the kernel tests run through
# it counts.  Prints the line and branch figures, writes an HTML report to
# BINARY/coverage/index.html, and fails when a line of the product's sources
# never runs (LINE_FLOOR 100, the default) or branch coverage is below
# BRANCH_FLOOR percent.  No line or branch can be excused: gcovr's exclusion
# markers are refused in the sources and inert for the report.
#   coverage.sh SOURCE BINARY BRANCH_FLOOR [LINE_FLOOR]
source=$1 binary=$2 branch_floor=$3 line_floor=${4:-100}
. "$source/tests/skip.sh"
command -v gcovr >/dev/null 2>&1 || skip "gcovr not found"
for tool in gcc g++ gcov; do command -v $tool >/dev/null 2>&1 || skip "$tool not found"; done

# The product's sources, as gcovr filters (whatever files src/ holds).
filters=
for f in "$source"/src/*.h "$source"/src/*.cpp; do
  case ${f##*/} in eight_pass.* | testing.h) continue ;; esac
  if grep -n 'EXCL_\(LINE\|START\|STOP\|BR_\)' "$f"; then
    echo "FAIL: $f has a coverage exclusion marker (above)" >&2
    exit 1
  fi
  filters="$filters --filter $(printf '%s' "$f" | sed 's/[].[^$*+?(){}|\\]/\\&/g')\$"
done

# Counts from an earlier run would add to this one's.
[ -d "$binary" ] && find "$binary" -name '*.gcda' -delete
flags="--coverage -O0 -fprofile-update=atomic"
sh "$source/tests/sub_build.sh" "$source" "$binary" gcc g++ '^exactness$' all \
  -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS=$flags" "-DCMAKE_C_FLAGS=$flags" \
  -DCMAKE_EXE_LINKER_FLAGS=--coverage -DCMAKE_SHARED_LINKER_FLAGS=--coverage || exit 1

out=$binary/coverage
mkdir -p "$out" || exit 1
# The counts of every object, the product's sources only, into one file;
# then the reports and the floors from it.
# shellcheck disable=SC2086 # the filters are words
gcovr --root "$source" --object-directory "$binary" $filters \
  --exclude-directories '.*/CMakeFiles/[0-9][^/]*$' \
  --exclude-pattern-prefix 'COUNT_REFLECTIONS_NO_EXCLUSIONS' \
  --json "$out/coverage.json" "$binary" || exit 1
gcovr --root "$source" --add-tracefile "$out/coverage.json" --txt || exit 1
gcovr --root "$source" --add-tracefile "$out/coverage.json" --txt --branches || exit 1
echo "HTML report: $out/index.html"
gcovr --root "$source" --add-tracefile "$out/coverage.json" --html-details "$out/index.html" \
  --print-summary --fail-under-line "$line_floor" --fail-under-branch "$branch_floor"
status=$?
[ $status -eq 0 ] || echo "FAIL: below the floors (lines $line_floor%, branches $branch_floor%)" >&2
exit $status
