#!/bin/sh
# SPDX-License-Identifier: MIT
# The suite's exactness tests on another architecture: cross-compiled with
# Debian's cross compiler, using only CMake's standard cross-compiling
# variables, and run under qemu-user.  Usage:
#   cross_suite.sh SOURCE BINARY ARCH
# ARCH is aarch64, ppc64le, s390x or riscv64.  GoogleTest is built for the
# target from Debian's sources (/usr/src/googletest, package googletest);
# the target's own libraries (libc, libdl, libstdc++) come from the cross
# compiler's sysroot, /usr/TRIPLE, which qemu is pointed at with -L.  Exits
# 77 (skipped) when a tool is missing, except under CI.  The build and its
# ctest run COUNT_REFLECTIONS_TEST_JOBS jobs.
source=$1 binary=$2 arch=$3
. "$source/tests/support/skip.sh"
case $arch in
  aarch64) triple=aarch64-linux-gnu qemu=qemu-aarch64 ;;
  ppc64le) triple=powerpc64le-linux-gnu qemu=qemu-ppc64le ;;
  s390x) triple=s390x-linux-gnu qemu=qemu-s390x ;;
  riscv64) triple=riscv64-linux-gnu qemu=qemu-riscv64 ;;
  *) echo "unknown architecture '$arch'" >&2; exit 2 ;;
esac
for tool in "$triple-gcc" "$triple-g++" "$qemu"; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool not found (packages g++-$triple and qemu-user)"
done
sysroot=/usr/$triple
[ -d "$sysroot/lib" ] || skip "no sysroot at $sysroot"
googletest=${COUNT_REFLECTIONS_GOOGLETEST_SOURCE:-/usr/src/googletest}
[ -f "$googletest/CMakeLists.txt" ] || skip "no GoogleTest sources at $googletest (package googletest)"
jobs=${COUNT_REFLECTIONS_TEST_JOBS:-$(nproc 2>/dev/null || echo 2)}

# The tests this architecture runs: every test of the exactness programs
# (all built, so that ctest finds each), the kernels' own only where a lane
# set exists (arm64).
programs="count_test equivalence_test environment_test lemma_test saturation_test near_surface_test
  kernel_equivalence_test kernel_dispatch_test"
exclude=
[ "$arch" = aarch64 ] || exclude='^(KernelEquivalence|KernelDispatch)\.'

standard="-DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR=$arch -DCMAKE_C_COMPILER=$triple-gcc
  -DCMAKE_CXX_COMPILER=$triple-g++"
set -e
mkdir -p "$binary"
gtest_prefix=$binary/googletest/prefix
if [ ! -f "$gtest_prefix/.built" ]; then
  echo "GoogleTest for $arch, from $googletest"
  # shellcheck disable=SC2086 # the standard variables are words
  cmake -S "$googletest" -B "$binary/googletest/build" $standard -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF \
    -DCMAKE_INSTALL_PREFIX="$gtest_prefix" >"$binary/googletest.log" 2>&1 ||
    { cat "$binary/googletest.log"; exit 1; }
  cmake --build "$binary/googletest/build" -j "$jobs" >>"$binary/googletest.log" 2>&1 ||
    { cat "$binary/googletest.log"; exit 1; }
  cmake --install "$binary/googletest/build" >>"$binary/googletest.log" 2>&1
  touch "$gtest_prefix/.built"
fi

# First the library alone, with the standard variables and nothing else:
# what a distribution's build does.
echo "the library for $arch, with only the standard variables"
# shellcheck disable=SC2086
cmake -S "$source" -B "$binary/library" $standard >"$binary/library.log" 2>&1 &&
  cmake --build "$binary/library" -j "$jobs" >>"$binary/library.log" 2>&1 ||
  { cat "$binary/library.log"; echo "FAIL: the library does not build for $arch" >&2; exit 1; }
# The packager's checks, with the target's binutils: one exported symbol, no
# fused multiply-add instruction of this architecture, and the rest.
sh "$source/tests/packaging/check_elf.sh" "$binary/library/libcount_reflections.so" "$triple-"

# Then the tests, run under the emulator.
echo "the exactness tests for $arch, under $qemu"
# shellcheck disable=SC2086
cmake -S "$source" -B "$binary/tests" $standard -DCMAKE_BUILD_TYPE=Release \
  "-DCMAKE_CROSSCOMPILING_EMULATOR=$qemu;-L;$sysroot" -DCMAKE_PREFIX_PATH="$gtest_prefix" \
  -DBUILD_TESTING=ON -DCOUNT_REFLECTIONS_TEST_SUB_BUILDS=OFF -DCOUNT_REFLECTIONS_TEST_INSTALL=OFF \
  -DCOUNT_REFLECTIONS_BUILD_BENCHMARKS=OFF -DCOUNT_REFLECTIONS_WERROR=ON -DCOUNT_REFLECTIONS_TEST_JOBS="$jobs" \
  >"$binary/tests.log" 2>&1 || { cat "$binary/tests.log"; exit 1; }
# shellcheck disable=SC2086 # the programs are words
cmake --build "$binary/tests" -j "$jobs" --target count_reflections $programs >>"$binary/tests.log" 2>&1 ||
  { cat "$binary/tests.log"; exit 1; }
set -x
ctest --test-dir "$binary/tests" --output-on-failure --no-tests=error -j "$jobs" -L '^exactness$' ${exclude:+-E "$exclude"}
