#!/bin/sh
# Configures, builds and tests the project once more in its own build tree,
# with another compiler or other flags (sanitizers, a user's aggressive
# flags, the fuzzer).  Usage:
#   sub_build.sh SOURCE BINARY C_COMPILER CXX_COMPILER TEST_REGEX TARGET [CMAKE_OPTION...]
# TARGET is what to build ("all", or the one program the tests need).
# Exits 77 (skipped) when the compiler is missing.
source=$1 binary=$2 cc=$3 cxx=$4 regex=$5 target=$6
shift 6
for tool in "$cc" "$cxx"; do
  command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool not found"; exit 77; }
done
jobs=$(nproc 2>/dev/null || echo 2)
set -x
cmake -S "$source" -B "$binary" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DBUILD_TESTING=ON -DCOUNT_REFLECTIONS_TEST_SUB_BUILDS=OFF -DCOUNT_REFLECTIONS_TEST_INSTALL=OFF \
  -DCOUNT_REFLECTIONS_BUILD_BENCHMARKS=OFF "$@" >/dev/null &&
  cmake --build "$binary" -j "$jobs" --target "$target" >/dev/null &&
  ctest --test-dir "$binary" --output-on-failure --no-tests=error -j "$jobs" -R "$regex"
