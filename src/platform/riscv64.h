// SPDX-License-Identifier: MIT
// RISC-V 64 (Debian's riscv64, RV64GC): doubles in the D extension's
// floating-point registers, and the environment in fcsr.  Chosen by
// platform/architecture.h.
//
// RISC-V doubles are IEEE binary64 with no excess precision, no
// flush-to-zero and no traps; what could change a rounding is the fused
// multiply-add GCC forms by default, which -ffp-contract=off and the barrier
// rule out, and fcsr's dynamic rounding mode, which the entry point sets to
// the default (GCC's instructions round by it).
#ifndef COUNT_REFLECTIONS_PLATFORM_RISCV64_H
#define COUNT_REFLECTIONS_PLATFORM_RISCV64_H

#if !defined(__riscv_flen) || __riscv_flen < 64 || !defined(__riscv_float_abi_double)
#error "count_reflections needs RISC-V double-precision floating point (the D extension, lp64d)"
#endif

#include <stdint.h>

// A floating-point register.
#define COUNT_REFLECTIONS_FP_REGISTER "f"

namespace count_reflections_detail {

// The caller's fcsr: the rounding mode (frm, bits 5-7) and the flags
// (fflags, bits 0-4).
using fp_control = uint32_t;

namespace {  // internal linkage: see method/ellipsoid.h

// Round to nearest, ties to even (frm 0), no flags: 0.
constexpr uint32_t ieee_default_fcsr = 0;

// Saves the caller's fcsr and makes the IEEE default the environment.  (See
// fp_environment.h for why the five reals pass through both statements.)
inline fp_control enter_ieee_default(double& a, double& b, double& c, double& d, double& e) noexcept {
  uint32_t caller;
  __asm__ volatile("frcsr %0" : "=r"(caller), "+f"(a), "+f"(b), "+f"(c), "+f"(d), "+f"(e));
  __asm__ volatile("fscsr %5" : "+f"(a), "+f"(b), "+f"(c), "+f"(d), "+f"(e) : "r"(ieee_default_fcsr) : "memory");
  return caller;
}

// Restores the caller's fcsr, after all the work that produces the count.
inline int64_t leave_to_caller(fp_control caller, int64_t count) noexcept {
  __asm__ volatile("fscsr %1" : "+r"(count) : "r"(caller) : "memory");
  return count;
}

// The correctly rounded square root of x: the instruction, not libm (which
// a call of sqrt would reach for a negative x, to set errno).
inline double square_root(double x) noexcept {
  double root;
  __asm__("fsqrt.d %0, %1" : "=f"(root) : "f"(x));
  return root;
}

}  // namespace
}  // namespace count_reflections_detail

#endif
