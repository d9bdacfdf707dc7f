#!/bin/sh
# SPDX-License-Identifier: MIT
# A plain configure on a machine without GTest (find_package(GTest) made to
# fail) succeeds and says the tests are off; asking for them says what is
# missing; -DBUILD_TESTING=OFF where GTest is installed says no word of
# GTest.  Usage: configure_without_gtest.sh SOURCE_DIR OUT_DIR
source=$1 out=$2
rm -rf "$out"
log=$(cmake -S "$source" -B "$out/plain" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON 2>&1) ||
  { echo "$log"; echo "FAIL: a plain configure without GTest fails" >&2; exit 1; }
echo "$log" | grep -q "tests are off" || { echo "$log"; echo "FAIL: no word that the tests are off" >&2; exit 1; }
log=$(cmake -S "$source" -B "$out/asked" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DBUILD_TESTING=ON 2>&1) &&
  { echo "FAIL: -DBUILD_TESTING=ON without GTest configures" >&2; exit 1; }
echo "$log" | grep -q "GTest was not found: install libgtest-dev" ||
  { echo "$log"; echo "FAIL: no word of what is missing" >&2; exit 1; }
# With GTest there (this suite needs it), tests turned off say no word of it.
log=$(cmake -S "$source" -B "$out/off" -DBUILD_TESTING=OFF 2>&1) ||
  { echo "$log"; echo "FAIL: -DBUILD_TESTING=OFF does not configure" >&2; exit 1; }
echo "$log" | grep -q "tests are off (BUILD_TESTING=OFF)" ||
  { echo "$log"; echo "FAIL: -DBUILD_TESTING=OFF with GTest there: not 'tests are off (BUILD_TESTING=OFF)'" >&2; exit 1; }
# The presets parse, and fix no job count (COUNT_REFLECTIONS_TEST_JOBS and -j do).
(cd "$source" && cmake --list-presets >/dev/null && ctest --list-presets >/dev/null) ||
  { echo "FAIL: CMakePresets.json does not parse" >&2; exit 1; }
! grep -n '"jobs"' "$source/CMakePresets.json" || { echo "FAIL: a preset fixes the job count (above)" >&2; exit 1; }
echo "configures without GTest, tests off"
