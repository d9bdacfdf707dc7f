// SPDX-License-Identifier: MIT
// IBM Z (Debian's s390x, big-endian): doubles in the floating-point
// registers, computed in binary floating point, and the environment in FPC.
// Chosen by platform/architecture.h.
//
// GCC computes doubles on Z as IEEE binary64 (BFP; the older hexadecimal
// format is never used for double), with no excess precision; what could
// change a rounding is the fused multiply-add GCC forms by default, which
// -ffp-contract=off and the barrier rule out, and FPC's modes, which the
// entry point sets to the default.
#ifndef COUNT_REFLECTIONS_PLATFORM_S390X_H
#define COUNT_REFLECTIONS_PLATFORM_S390X_H

#if defined(__s390_soft_float__) || defined(_SOFT_FLOAT)
#error "count_reflections needs the Z floating-point unit (not soft float)"
#endif

#include <stdint.h>

// A floating-point register.
#define COUNT_REFLECTIONS_FP_REGISTER "f"

namespace count_reflections_detail {

// The caller's FPC: exception masks (bits 0-7), flags (8-15), the data
// exception code (16-23), the decimal (25-27) and binary (29-31) rounding
// modes.
using fp_control = uint32_t;

namespace {  // internal linkage: see method/ellipsoid.h

// Every trap masked, no flags, round to nearest in binary and decimal: 0.
constexpr uint32_t ieee_default_fpc = 0;

// Saves the caller's FPC (efpc) and makes the IEEE default the environment
// (sfpc).  (See fp_environment.h for why the five reals pass through both
// statements.)
inline fp_control enter_ieee_default(double& a, double& b, double& c, double& d, double& e) noexcept {
  uint32_t caller;
  __asm__ volatile("efpc %0" : "=d"(caller), "+f"(a), "+f"(b), "+f"(c), "+f"(d), "+f"(e));
  __asm__ volatile("sfpc %5" : "+f"(a), "+f"(b), "+f"(c), "+f"(d), "+f"(e) : "d"(ieee_default_fpc) : "memory");
  return caller;
}

// Restores the caller's FPC, after all the work that produces the count.
inline int64_t leave_to_caller(fp_control caller, int64_t count) noexcept {
  __asm__ volatile("sfpc %1" : "+d"(count) : "d"(caller) : "memory");
  return count;
}

// The correctly rounded square root of x: the instruction, not libm (which
// a call of sqrt would reach for a negative x, to set errno).
inline double square_root(double x) noexcept {
  double root;
  __asm__("sqdbr %0, %1" : "=f"(root) : "f"(x));
  return root;
}

}  // namespace
}  // namespace count_reflections_detail

#endif
