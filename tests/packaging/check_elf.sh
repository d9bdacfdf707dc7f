#!/bin/sh
# SPDX-License-Identifier: MIT
# Checks the built shared object the way a distribution's packager would:
# one exported symbol, no dependency but libc, no allocator or other library
# function referenced, no test-only code, full RELRO, non-executable stack,
# no text relocations.
lib=$1
status=0
fail() { echo "FAIL: $*" >&2; status=1; }

. "$(dirname "$0")/../support/skip.sh"
for tool in readelf nm; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool not found"
done

exports=$(nm -D --defined-only "$lib" | awk '{print $3}' | sed 's/@.*//' | sort)
[ "$exports" = "count_reflections_shoebox_test" ] || fail "exports: $(echo $exports)"

needed=$(readelf -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
for n in $needed; do
  [ "$n" = "libc.so.6" ] || fail "NEEDED $n"
done

# Undefined symbols: only the shared-object start-up and finalisation hooks
# and the stack-protector failure handler.  In particular no malloc, no
# operator new, no libm and no unwinder: the library cannot touch the heap.
for u in $(nm -D --undefined-only "$lib" | awk '{print $2}' | sed 's/@.*//'); do
  case "$u" in
    __cxa_finalize | __gmon_start__ | _ITM_deregisterTMCloneTable | _ITM_registerTMCloneTable | __stack_chk_fail) ;;
    *) fail "undefined symbol $u" ;;
  esac
done

# Nor any compiler runtime helper linked in statically (128-bit division,
# say): the computation calls no function at all.
helpers=$(nm "$lib" 2>/dev/null | awk '{print $NF}' | grep -E '^__(u?(div|mod)[td]i3|mul[td]i3|[a-z]+[sd]f[23])$')
[ -z "$helpers" ] || fail "runtime helpers linked in: $(echo $helpers)"

# The definition's walk and eight-pass count live in the test-only library.
test_only=$(nm -C "$lib" 2>/dev/null | grep -E 'walk_octahedron|walk_shells|count_eight_pass|eight_pass_count|variants_of|odd_coordinate|count_with|avx2_available')
[ -z "$test_only" ] || fail "test-only code in the shipped object: $test_only"

# No fused multiply-add anywhere, the AVX2 kernel included: the count is
# defined without fusion.
if command -v objdump >/dev/null 2>&1; then
  fused=$(objdump -d --no-show-raw-insn "$lib" | grep -cE 'vf(n)?m(add|sub)')
  [ "$fused" -eq 0 ] || fail "$fused fused multiply-add instructions"
fi

readelf -lW "$lib" | grep -q 'GNU_RELRO' || fail "no GNU_RELRO segment"
readelf -dW "$lib" | grep -Eq '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' || fail "not linked with -z now"
stack=$(readelf -lW "$lib" | awk '$1 == "GNU_STACK" {print $7}')
[ "$stack" = "RW" ] || fail "stack flags '$stack' (want RW, not executable)"
readelf -dW "$lib" | grep -q 'TEXTREL' && fail "text relocations"
[ "$status" -eq 0 ] && echo "ELF checks passed for $lib"
exit "$status"
