#!/bin/sh
# SPDX-License-Identifier: MIT
# Configures, builds and installs the vendoring parent (tests/packaging/vendor), then
# runs its installed program with no LD_LIBRARY_PATH.  Usage:
#   vendoring.sh LIBRARY_SOURCE OUT_DIR C_COMPILER CXX_COMPILER
source=$1 out=$2 cc=$3 cxx=$4
set -e
rm -rf "$out"
cmake -S "$source/tests/packaging/vendor" -B "$out/build" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_BUILD_TYPE=Release -DCOUNT_REFLECTIONS_SOURCE_DIR="$source" >/dev/null
cmake --build "$out/build" >/dev/null
cmake --install "$out/build" --prefix "$out/prefix" >/dev/null
ls "$out/prefix/bin" "$out/prefix/lib"
# The library's license goes to its own directory, never over the parent's.
[ -f "$out/prefix/share/doc/count_reflections/LICENSE" ]
env -u LD_LIBRARY_PATH "$out/prefix/bin/parent_app"
