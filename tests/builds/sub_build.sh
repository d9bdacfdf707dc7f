#!/bin/sh
# SPDX-License-Identifier: MIT
# Configures, builds and tests the project once more in its own build tree,
# with another compiler or other flags (sanitizers, a user's aggressive
# flags, the fuzzer).  Usage:
#   sub_build.sh SOURCE BINARY C_COMPILER CXX_COMPILER LABELS TARGET [CMAKE_OPTION...]
# LABELS is a ctest label regex ("" runs every test); TARGET is what to build
# ("all", or the one program the tests need).  The build and its ctest run
# COUNT_REFLECTIONS_TEST_JOBS jobs (set by the calling ctest from the cache
# variable of that name; the number of cores when run by hand without it),
# and the tree gets the same setting.  Exits 77 (skipped) when a compiler is
# missing, except under CI, where that is a failure.
source=$1 binary=$2 cc=$3 cxx=$4 labels=$5 target=$6
shift 6
. "$(dirname "$0")/../support/skip.sh"
for tool in "$cc" "$cxx"; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool not found"
done
jobs=${COUNT_REFLECTIONS_TEST_JOBS:-$(nproc 2>/dev/null || echo 2)}
label_filter=
[ -n "$labels" ] && label_filter="-L $labels"
set -ex
cmake -S "$source" -B "$binary" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DBUILD_TESTING=ON -DCOUNT_REFLECTIONS_TEST_SUB_BUILDS=OFF -DCOUNT_REFLECTIONS_TEST_INSTALL=OFF \
  -DCOUNT_REFLECTIONS_BUILD_BENCHMARKS=OFF -DCOUNT_REFLECTIONS_WERROR=ON -DCOUNT_REFLECTIONS_TEST_JOBS="$jobs" \
  "$@" >/dev/null
cmake --build "$binary" -j "$jobs" --target "$target" >/dev/null
# shellcheck disable=SC2086 # the filter is two words, or none
ctest --test-dir "$binary" --output-on-failure --no-tests=error -j "$jobs" $label_filter
