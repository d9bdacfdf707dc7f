#!/bin/sh
# SPDX-License-Identifier: MIT
# What the committed fuzz corpus reaches: the fuzz target built once more,
# with clang's source-based coverage (-fprofile-instr-generate
# -fcoverage-mapping) in every object, in its own tree; the corpus
# (tests/exactness/fuzz_corpus) run once, with no fuzzing; then llvm-profdata and
# llvm-cov.  Prints the line and branch figures of every instantiation of
# the kernel (per lane set and row axis) and of the run loop (per row axis,
# with and without the kernels), in the test-only library, which the
# target's knobs drive, and in the shipped one, which its exported calls
# reach (tests/builds/fuzz_coverage_figures.py), and fails when one of the
# test-only library's is below FLOOR percent, lines or branches, or when
# doc/testing.md quotes other figures.
#   fuzz_coverage.sh SOURCE BINARY FLOOR
# Skips (77) when clang, or llvm-profdata and llvm-cov of its version, are
# missing.  The build's job count: COUNT_REFLECTIONS_TEST_JOBS, else every
# core (sub_build.sh).
source=$1 binary=$2 floor=$3
. "$source/tests/support/skip.sh"
for tool in clang clang++ python3; do command -v $tool >/dev/null 2>&1 || skip "$tool not found"; done
version=$(clang -dumpversion | cut -d. -f1)
# The tool of clang's own version: its versioned name, or the plain one if
# that is the same version (a profile's format changes between versions).
llvm_tool() {
  if command -v "$1-$version" >/dev/null 2>&1; then
    echo "$1-$version"
  elif command -v "$1" >/dev/null 2>&1 && "$1" --version 2>/dev/null | grep -q "version $version\."; then
    echo "$1"
  fi
}
profdata=$(llvm_tool llvm-profdata)
cov=$(llvm_tool llvm-cov)
[ -n "$profdata" ] || skip "llvm-profdata of clang $version not found"
[ -n "$cov" ] || skip "llvm-cov of clang $version not found"

sh "$source/tests/builds/sub_build.sh" "$source" "$binary" clang clang++ '^fuzz_corpus$' fuzz_count \
  -DCMAKE_BUILD_TYPE=Release -DCOUNT_REFLECTIONS_FUZZ=ON -DCOUNT_REFLECTIONS_FUZZ_COVERAGE=ON \
  -DCOUNT_REFLECTIONS_BUILD_EXAMPLES=OFF || exit 1

# One raw profile per module; which is which, by a function only it has.
test_only= shipped=
for raw in "$binary"/tests/exactness/fuzz_profile/*.profraw; do
  [ -f "$raw" ] || continue
  "$profdata" merge -o "$raw.profdata" "$raw" || exit 1
  functions=$("$profdata" show --all-functions "$raw.profdata") || exit 1
  case $functions in
    *count_reflections_shoebox_test*) shipped=$raw.profdata ;;
    *count_reflections_detail10count_with*) test_only=$raw.profdata ;;
  esac
done
if [ -z "$test_only" ] || [ -z "$shipped" ]; then
  echo "FAIL: no profile of the test-only or of the shipped library in $binary/tests/exactness/fuzz_profile" >&2
  exit 1
fi
python3 "$source/tests/builds/fuzz_coverage_figures.py" "$cov" "$profdata" "$source" "$floor" \
  "--doc=$source/doc/testing.md" \
  "test-only library!=$binary/tests/exactness/fuzz_count=$test_only" \
  "shipped library=$binary/libcount_reflections.so=$shipped"
