#!/bin/sh
# SPDX-License-Identifier: MIT
# A parent that vendors the library (tests/packaging/vendor) and sets no
# CMAKE_BUILD_TYPE still gets an optimised library: its configure says so,
# the library's objects are compiled with the Release flags, and a call
# that reaches the kernels executes within 5 % of the instructions of the
# library a Release parent builds (callgrind, counting inside the exported
# function only).  A parent whose CMAKE_CXX_FLAGS choose an -O keeps it.
# Without valgrind the instruction count is skipped (exit 77), except under
# CI.  Usage:
#   vendoring_build_type.sh LIBRARY_SOURCE OUT_DIR C_COMPILER CXX_COMPILER
source=$1 out=$2 cc=$3 cxx=$4
. "$source/tests/support/skip.sh"
jobs=${COUNT_REFLECTIONS_TEST_JOBS:-2}
fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf "$out" && mkdir -p "$out" || exit 1

# configure NAME OPTIONS...: the parent in $out/NAME, its output in $out/NAME.log.
configure() {
  name=$1
  shift
  cmake -S "$source/tests/packaging/vendor" -B "$out/$name" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCOUNT_REFLECTIONS_SOURCE_DIR="$source" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON "$@" >"$out/$name.log" 2>&1 ||
    { cat "$out/$name.log"; fail "the parent $name does not configure"; }
}
# library_commands NAME: the compile commands of the library's own objects.
library_commands() {
  grep '"command"' "$out/$1/compile_commands.json" | grep 'count_reflections_EXPORTS'
}

configure none -DCOUNT_REFLECTIONS_BUILD_EXAMPLES=ON
grep 'count_reflections: no CMAKE_BUILD_TYPE; the library is compiled with the Release flags' "$out/none.log" ||
  { cat "$out/none.log"; fail "no word that the library gets the Release flags"; }
release_flags=$(sed -n 's/^CMAKE_CXX_FLAGS_RELEASE:[A-Z]*=//p' "$out/none/CMakeCache.txt")
[ -n "$release_flags" ] || fail "no CMAKE_CXX_FLAGS_RELEASE in the cache"
[ "$(library_commands none | wc -l)" -eq 4 ] || fail "not four objects in the library (the entry and three kernels): $(library_commands none)"
library_commands none | grep -v -e " $release_flags " && fail "an object of the library without '$release_flags' (above)"

configure own_flags -DCMAKE_CXX_FLAGS=-O1
grep -q 'count_reflections: no CMAKE_BUILD_TYPE; the library keeps the -O of CMAKE_CXX_FLAGS' "$out/own_flags.log" ||
  { cat "$out/own_flags.log"; fail "no word that the parent's -O is kept"; }
library_commands own_flags | grep -e " $release_flags " && fail "the parent's -O1 is overridden (above)"

configure release -DCMAKE_BUILD_TYPE=Release
grep 'count_reflections: no CMAKE_BUILD_TYPE' "$out/release.log" && fail "a Release parent is told it has no build type"
cmake --build "$out/none" -j "$jobs" --target count_reflections host >/dev/null || fail "the parent none does not build"
cmake --build "$out/release" -j "$jobs" --target count_reflections >/dev/null || fail "the parent release does not build"
echo "no build type: the library is compiled with $release_flags"

command -v valgrind >/dev/null 2>&1 || skip "valgrind not found: instructions not compared"
# A sphere that the kernels count (the benchmark's sphere_inside at 400).
call="400 1 1 1 222.2 1"
instructions() {
  # shellcheck disable=SC2086 # the call is six words
  valgrind --tool=callgrind --toggle-collect=count_reflections_shoebox_test \
    --callgrind-out-file="$out/callgrind.$2" "$out/none/third_party/count_reflections/host" \
    --library "$1" $call 2>"$out/valgrind.$2" >"$out/count.$2" || { cat "$out/valgrind.$2"; fail "valgrind on $1"; }
  sed -n 's/.*Collected *: *\([0-9]*\).*/\1/p' "$out/valgrind.$2"
}
none=$(instructions "$out/none/third_party/count_reflections/libcount_reflections.so" none)
release=$(instructions "$out/release/third_party/count_reflections/libcount_reflections.so" release)
cmp -s "$out/count.none" "$out/count.release" || fail "the counts differ: $(cat "$out/count.none" "$out/count.release")"
echo "host $call: count $(cat "$out/count.none"); instructions: no build type $none, Release $release"
[ -n "$none" ] && [ -n "$release" ] && [ "$release" -gt 0 ] || fail "no instruction count"
[ $((none * 100)) -le $((release * 105)) ] || fail "no build type: $none instructions, over 5 % above Release's $release"
