#!/bin/sh
# SPDX-License-Identifier: MIT
# The linked C example, compiled as its comment says, with the flags that
# pkg-config gives for an installed prefix, and run against that prefix's
# library: without arguments, with a room's, with a bad one and --help.  Usage: linked_c.sh PREFIX LIBDIR SOURCE_DIR OUT_DIR C_COMPILER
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
export LD_LIBRARY_PATH="$prefix/$libdir"
sh "$source/tests/examples/same_output.sh" "$source/tests/examples/expected/linked.txt" "$out/linked"
# A room of the arguments (lengths, time, speed of sound, order): the
# unequal room of tests/exactness/rooms.txt, 223 image sources up to order 6.
last=$("$out/linked" 7.3 2.1 3.9 0.05 343 6 | tail -n 1)
[ "$(echo $last)" = "6 62 223" ] || { echo "FAIL: linked 7.3 2.1 3.9 0.05 343 6 ends with '$last'" >&2; exit 1; }
# A bad argument: named, exit status 2, nothing on standard output.
set +e
got=$("$out/linked" 7.3 2.1 x 0.05 343 6 2>"$out/stderr"); status=$?
set -e
[ "$status" = 2 ] && [ -z "$got" ] && [ "$(cat "$out/stderr")" = "linked: LZ: not a positive finite number: 'x'" ] ||
  { echo "FAIL: linked 7.3 2.1 x 0.05 343 6: status $status, stdout '$got', stderr '$(cat "$out/stderr")'" >&2; exit 1; }
[ "$("$out/linked" --help)" = "usage: linked [LX LY LZ TIME SPEED ORDER]" ] ||
  { echo "FAIL: linked --help" >&2; exit 1; }
echo "linked: the worked room, a room of the arguments, a bad argument and --help"
