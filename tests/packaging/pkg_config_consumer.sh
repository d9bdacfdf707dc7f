#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the C consumer with the flags pkg-config gives for the installed
# tree, then runs it against the installed library.
prefix=$1 libdir=$2 source=$3 out=$4 cc=$5
command -v pkg-config >/dev/null 2>&1 || { echo "SKIP: pkg-config not found"; exit 77; }
flags=$(PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig" pkg-config --cflags --libs count_reflections) || exit 1
echo "pkg-config: $flags"
# shellcheck disable=SC2086  # the flags are words
"$cc" -std=c99 -o "$out" "$source" $flags || exit 1
LD_LIBRARY_PATH="$prefix/$libdir" "$out"
