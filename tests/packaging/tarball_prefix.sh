#!/bin/sh
# SPDX-License-Identifier: MIT
# Makes the .tar.gz with cpack from the build tree, unpacks it, and points a
# CMake consumer's CMAKE_PREFIX_PATH at its top directory.  Usage:
#   tarball_prefix.sh BUILD_DIR OUT_DIR CONSUMER_SOURCE C_COMPILER
build=$1 out=$2 consumer=$3 cc=$4
set -e
rm -rf "$out" && mkdir -p "$out/unpacked"
(cd "$build" && cpack -G TGZ -B "$out" >/dev/null)
tar -C "$out/unpacked" -xzf "$out"/*.tar.gz
top=$(echo "$out"/unpacked/*)
echo "top directory: $(basename "$top"): $(ls "$top" | tr '\n' ' ')"
[ -f "$top/include/count_reflections.h" ] && [ -d "$top/lib" ]
[ -f "$top/share/doc/count_reflections/LICENSE" ] || { echo "no share/doc/count_reflections/LICENSE in the tarball" >&2; exit 1; }
cmake -S "$consumer" -B "$out/consumer" -DCMAKE_C_COMPILER="$cc" -DCMAKE_PREFIX_PATH="$top" >/dev/null
cmake --build "$out/consumer" >/dev/null
LD_LIBRARY_PATH="$top/lib" "$out/consumer/consumer_c"
