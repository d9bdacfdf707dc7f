#!/bin/sh
# SPDX-License-Identifier: MIT
# Compiles the library's sources by hand, without the build's options, at
#   -O3 -mfma -ffp-contract=fast
# and runs the exactness cases that a fused multiply-add would change against
# that copy.  Usage: hand_built_fused.sh CXX SOURCE_DIR INCLUDE_DIR OUT_DIR COUNT_TEST
# (INCLUDE_DIR holds the generated public header).
cxx=$1 source=$2 include=$3 out=$4 count_test=$5
. "$(dirname "$0")/../support/skip.sh"
command -v "$cxx" >/dev/null 2>&1 || skip "$cxx not found"
# The copy uses FMA instructions, so it can only run where the CPU has them.
grep -qw fma /proc/cpuinfo || skip "this CPU has no FMA: the fused cases would be vacuous"
mkdir -p "$out" || exit 1
# The shipped object's sources: every .cpp in src/ but src/testing/'s
# (the definition, and the entry points with a test's knobs).
sources=$(find "$source/src" -name '*.cpp' ! -path '*/src/testing/*' | sort)
set -x
# shellcheck disable=SC2086 # one word per source
"$cxx" -std=c++17 -O3 -mfma -ffp-contract=fast -fPIC -shared \
  -I"$include" -I"$source/src" $sources -o "$out/libhand_built.so" || exit 1
COUNT_REFLECTIONS_LIBRARY="$out/libhand_built.so" "$count_test" \
  --gtest_filter='KnownCounts.FusedMultiplyAdd*:KnownCounts.RoundingOrder*:KnownCounts.RowAxis*:KnownCounts.WorkedByHand' ||
  exit 1
# And the reason they pass: the compiler found no product it could fuse.
fused=$(objdump -d --no-show-raw-insn "$out/libhand_built.so" | grep -c 'vfn\?m\(add\|sub\)')
[ "$fused" -eq 0 ] || { echo "FAIL: $fused fused multiply-add instructions in the hand-built copy" >&2; exit 1; }
