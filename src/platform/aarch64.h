// SPDX-License-Identifier: MIT
// AArch64 (Debian's arm64): doubles, and NEON's vectors of two, in the
// FP/SIMD register file, and the environment in FPCR (control) and FPSR
// (status).  Chosen by platform/architecture.h.
//
// AArch64 doubles are IEEE binary64 with no excess precision; what could
// change a rounding is the fused multiply-add GCC forms by default, which
// -ffp-contract=off and the barrier rule out, and FPCR's modes, which the
// entry point sets to the default.
#ifndef COUNT_REFLECTIONS_PLATFORM_AARCH64_H
#define COUNT_REFLECTIONS_PLATFORM_AARCH64_H

#include <stdint.h>

// A floating-point or Advanced SIMD register: double, float64x2_t.
#define COUNT_REFLECTIONS_FP_REGISTER "w"

namespace count_reflections_detail {

// The caller's FPCR (rounding mode, flush-to-zero, default NaN, alternative
// half precision, trap enables) and FPSR (the cumulative flags).
struct fp_control {
  uint64_t fpcr, fpsr;
};

namespace {  // internal linkage: see method/ellipsoid.h

// Round to nearest (RMode 0), FZ, FZ16, DN and AHP off, every trap
// disabled: FPCR 0.
constexpr uint64_t ieee_default_fpcr = 0;

// Saves the caller's FPCR and FPSR and makes the IEEE default the
// environment (see fp_environment.h for why the five reals pass through
// both statements).  The flags are left as the caller had them; the count
// may add some, and leave_to_caller puts FPSR back.
inline fp_control enter_ieee_default(double& a, double& b, double& c, double& d, double& e) noexcept {
  fp_control caller;
  __asm__ volatile("mrs %0, fpcr\n\tmrs %1, fpsr"
                   : "=r"(caller.fpcr), "=r"(caller.fpsr), "+w"(a), "+w"(b), "+w"(c), "+w"(d), "+w"(e));
  __asm__ volatile("msr fpcr, %5" : "+w"(a), "+w"(b), "+w"(c), "+w"(d), "+w"(e) : "r"(ieee_default_fpcr) : "memory");
  return caller;
}

// Restores the caller's FPCR and FPSR, after all the work that produces the
// count.
inline int64_t leave_to_caller(fp_control caller, int64_t count) noexcept {
  __asm__ volatile("msr fpcr, %1\n\tmsr fpsr, %2" : "+r"(count) : "r"(caller.fpcr), "r"(caller.fpsr) : "memory");
  return count;
}

// The correctly rounded square root of x: the instruction, not libm (which
// a call of sqrt would reach for a negative x, to set errno).
inline double square_root(double x) noexcept {
  double root;
  __asm__("fsqrt %d0, %d1" : "=w"(root) : "w"(x));
  return root;
}

}  // namespace
}  // namespace count_reflections_detail

#endif
