#!/bin/sh
# SPDX-License-Identifier: MIT
# Checks the built shared object the way a distribution's packager would:
# one exported symbol, no dependency but libc, no allocator or other library
# function referenced, no test-only code, full RELRO, non-executable stack,
# no text relocations.
# Usage: check_elf.sh LIBRARY [TOOL_PREFIX]
# TOOL_PREFIX names the binutils of another architecture (aarch64-linux-gnu-,
# say: the cross suite, tests/cross); the checks are the same on every
# architecture, but for the fused multiply-add instructions, named below
# for each.
lib=$1 prefix=${2:-}
status=0
fail() { echo "FAIL: $*" >&2; status=1; }

. "$(dirname "$0")/../support/skip.sh"
for tool in readelf nm; do
  command -v "$prefix$tool" >/dev/null 2>&1 || skip "$prefix$tool not found"
done
readelf() { command "${prefix}readelf" "$@"; }
nm() { command "${prefix}nm" "$@"; }

exports=$(nm -D --defined-only "$lib" | awk '{print $3}' | sed 's/@.*//' | sort)
[ "$exports" = "count_reflections_shoebox_test" ] || fail "exports: $(echo $exports)"

needed=$(readelf -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
# (On arm64 and riscv64 the stack protector's guard is a variable of the
# dynamic loader, __stack_chk_guard, so the loader is needed too.)
for n in $needed; do
  case $n in
    libc.so.6 | ld-linux-aarch64.so.1 | ld-linux-riscv64-lp64d.so.1) ;;
    *) fail "NEEDED $n" ;;
  esac
done

# Undefined symbols: only the shared-object start-up and finalisation hooks
# and the stack protector's failure handler (and guard).  In particular no malloc, no
# operator new, no libm and no unwinder: the library cannot touch the heap.
for u in $(nm -D --undefined-only "$lib" | awk '{print $2}' | sed 's/@.*//'); do
  case "$u" in
    __cxa_finalize | __gmon_start__ | _ITM_deregisterTMCloneTable | _ITM_registerTMCloneTable | __stack_chk_fail) ;;
    __stack_chk_guard) ;;  # arm64, riscv64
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

# No fused multiply-add anywhere, the kernels included: the count is
# defined without fusion.  The mnemonics of each architecture's fused forms
# (scalar and vector, every sign and operand order), as objdump writes them.
machine=$(readelf -h "$lib" | sed -n 's/^ *Machine: *//p')
case $machine in
  *X86-64*) fused_forms='vfn?m(add|sub)[a-z0-9]*' ;;                                # vfmadd231sd, vfnmsub132pd
  *AArch64*) fused_forms='(fn?m(add|sub)|fml[as])' ;;                              # fmadd, fnmsub, fmla, fmls
  *PowerPC*) fused_forms='(fn?m(add|sub)s?\.?|x[sv]n?m(add|sub)[am][sd]p)' ;;       # fmadd, xsmaddadp, xvnmsubmdp
  *S/390*) fused_forms='(m[as][de]br?|[vw]fn?m[as]([sd]b)?)' ;;                      # madbr, msdb, vfmadb, wfnmsdb
  *RISC-V*) fused_forms='fn?m(add|sub)\.[sdq]' ;;                                   # fmadd.d, fnmsub.d
  *) fail "no fused multiply-add forms known for machine '$machine'"; fused_forms='^$' ;;
esac
if command -v "${prefix}objdump" >/dev/null 2>&1; then
  fused=$("${prefix}objdump" -d --no-show-raw-insn "$lib" |
    awk -F'\t' 'NF >= 2 {split($2, m, " "); print m[1]}' | grep -cE "^($fused_forms)\$")
  [ "$fused" -eq 0 ] || fail "$fused fused multiply-add instructions"
else
  skip "${prefix}objdump not found"
fi

readelf -lW "$lib" | grep -q 'GNU_RELRO' || fail "no GNU_RELRO segment"
readelf -dW "$lib" | grep -Eq '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' || fail "not linked with -z now"
stack=$(readelf -lW "$lib" | awk '$1 == "GNU_STACK" {print $7}')
[ "$stack" = "RW" ] || fail "stack flags '$stack' (want RW, not executable)"
readelf -dW "$lib" | grep -q 'TEXTREL' && fail "text relocations"
[ "$status" -eq 0 ] && echo "ELF checks passed for $lib"
exit "$status"
