#!/bin/sh
# SPDX-License-Identifier: MIT
# The linked C example, compiled as its comment says, with the flags that
# pkg-config gives for an installed prefix, and run against that prefix's
# library.  Usage: linked_c.sh PREFIX LIBDIR SOURCE_DIR OUT_DIR C_COMPILER
prefix=$1 libdir=$2 source=$3 out=$4 cc=$5
. "$source/tests/support/skip.sh"
command -v pkg-config >/dev/null 2>&1 || skip "pkg-config not found (apt-get install pkg-config)"
set -e
mkdir -p "$out"
# shellcheck disable=SC2046  # the flags are words
"$cc" -std=c99 -Wall -Wextra -Werror -o "$out/linked" "$source/examples/linked.c" \
  $(PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig" pkg-config --cflags --libs count_reflections)
# Linked, not loaded: the library is a NEEDED entry of the program.
readelf -d "$out/linked" | grep -q 'NEEDED.*\[libcount_reflections\.so\.1\]'
LD_LIBRARY_PATH="$prefix/$libdir" sh "$source/tests/examples/same_output.sh" \
  "$source/tests/examples/expected/linked.txt" "$out/linked"
