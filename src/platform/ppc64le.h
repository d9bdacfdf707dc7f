// SPDX-License-Identifier: MIT
// 64-bit little-endian POWER (Debian's ppc64el): doubles in the VSX
// register file (whose first 32 registers are the FPRs), and the
// environment in FPSCR.  Chosen by platform/architecture.h.
//
// POWER doubles are IEEE binary64 with no excess precision (long double is
// another matter, and the library uses none); what could change a rounding
// is the fused multiply-add GCC forms by default, which -ffp-contract=off
// and the barrier rule out, and FPSCR's modes, which the entry point sets to
// the default.
#ifndef COUNT_REFLECTIONS_PLATFORM_PPC64LE_H
#define COUNT_REFLECTIONS_PLATFORM_PPC64LE_H

#if defined(_SOFT_FLOAT) || defined(__NO_FPRS__)
#error "count_reflections needs the POWER floating-point unit (not soft float)"
#endif

#include <stdint.h>

// Any VSX register (ppc64el's POWER8 baseline has VSX, and GCC keeps
// doubles in all 64 of them); without VSX, a floating-point register.
#if defined(__VSX__)
#define COUNT_REFLECTIONS_FP_REGISTER "wa"
#else
#define COUNT_REFLECTIONS_FP_REGISTER "d"
#endif

namespace count_reflections_detail {

// The caller's FPSCR as mffs gives it: the image of the register in the
// bits of a double, copied only by moves (which keep every bit).
using fp_control = double;

namespace {  // internal linkage: see method/ellipsoid.h

// Saves the caller's FPSCR and makes the IEEE default the environment: all
// 32 bits of the binary floating-point fields zero (mtfsf 0xff), that is
// round to nearest (RN 0), IEEE mode (NI 0), every exception disabled (VE,
// OE, UE, ZE, XE 0) and no flags.  The decimal rounding mode, in the high
// word, is left alone: nothing here computes in decimal.  (See
// fp_environment.h for why the five reals pass through both statements.)
inline fp_control enter_ieee_default(double& a, double& b, double& c, double& d, double& e) noexcept {
  double caller;
  __asm__ volatile("mffs %0"
                   : "=d"(caller), "+" COUNT_REFLECTIONS_FP_REGISTER(a), "+" COUNT_REFLECTIONS_FP_REGISTER(b),
                     "+" COUNT_REFLECTIONS_FP_REGISTER(c), "+" COUNT_REFLECTIONS_FP_REGISTER(d),
                     "+" COUNT_REFLECTIONS_FP_REGISTER(e));
  const double ieee_default = 0.0;  // the all-zero image
  __asm__ volatile("mtfsf 0xff, %5"
                   : "+" COUNT_REFLECTIONS_FP_REGISTER(a), "+" COUNT_REFLECTIONS_FP_REGISTER(b),
                     "+" COUNT_REFLECTIONS_FP_REGISTER(c), "+" COUNT_REFLECTIONS_FP_REGISTER(d),
                     "+" COUNT_REFLECTIONS_FP_REGISTER(e)
                   : "d"(ieee_default)
                   : "memory");
  return caller;
}

// Restores the caller's FPSCR, after all the work that produces the count:
// every field mtfsf 0xff sets, which with the decimal mode left alone is the
// whole register (FEX and VX, summaries of the others, follow them).
inline int64_t leave_to_caller(fp_control caller, int64_t count) noexcept {
  __asm__ volatile("mtfsf 0xff, %1" : "+r"(count) : "d"(caller) : "memory");
  return count;
}

// The correctly rounded square root of x: the instruction, not libm (which
// a call of sqrt would reach for a negative x, to set errno).
inline double square_root(double x) noexcept {
  double root;
  __asm__("fsqrt %0, %1" : "=d"(root) : "d"(x));
  return root;
}

}  // namespace
}  // namespace count_reflections_detail

#endif
