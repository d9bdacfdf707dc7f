#!/bin/sh
# SPDX-License-Identifier: MIT
# Checks the installed tree: header, versioned library with its SONAME and
# development link, CMake package, pkg-config file, man page and license.
#   check_install.sh PREFIX LIBDIR VERSION
prefix=$1
libdir=$2
version=$3
status=0
fail() { echo "FAIL: $*" >&2; status=1; }
for f in include/count_reflections.h "$libdir/libcount_reflections.so.$version" \
         "$libdir/cmake/count_reflections/count_reflectionsConfig.cmake" \
         "$libdir/cmake/count_reflections/count_reflectionsConfigVersion.cmake" \
         "$libdir/cmake/count_reflections/count_reflectionsTargets.cmake" \
         "$libdir/pkgconfig/count_reflections.pc" share/man/man3/count_reflections_shoebox_test.3 \
         share/man/man3/count_reflections_work_bound.3 \
         share/doc/count_reflections/LICENSE; do
  [ -f "$prefix/$f" ] || fail "missing $f"
done
[ "$(readlink "$prefix/$libdir/libcount_reflections.so.1")" = libcount_reflections.so.$version ] ||
  fail "libcount_reflections.so.1 does not link to libcount_reflections.so.$version"
[ "$(readlink "$prefix/$libdir/libcount_reflections.so")" = libcount_reflections.so.1 ] ||
  fail "libcount_reflections.so does not link to libcount_reflections.so.1"
readelf -d "$prefix/$libdir/libcount_reflections.so.$version" | grep -q 'SONAME.*\[libcount_reflections\.so\.1\]' ||
  fail "SONAME is not libcount_reflections.so.1"
grep -rq "$prefix" "$prefix/$libdir/pkgconfig/count_reflections.pc" &&
  fail "the pkg-config file names the install prefix: it would break when moved"
exit "$status"
