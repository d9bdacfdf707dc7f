// SPDX-License-Identifier: MIT
// The floating-point environment the count is computed in.
//
// The count is defined in IEEE 754 default arithmetic, but the caller's
// thread may have set another rounding mode, unmasked exceptions (a trap on
// NaN or overflow, both valid inputs here) or flush-to-zero.  So the entry
// point saves the caller's MXCSR, computes under the IEEE default, and puts
// the caller's word back bit for bit: mode, masks, FTZ/DAZ and the very
// flags it had, none gained and none lost.  The library computes only in
// SSE registers (the build requires SSE2 doubles, and nothing here uses the
// x87 unit), so MXCSR is the whole of the environment it depends on.
#ifndef COUNT_REFLECTIONS_FP_ENVIRONMENT_H
#define COUNT_REFLECTIONS_FP_ENVIRONMENT_H

#include <stdint.h>

namespace count_reflections_detail {
namespace {  // internal linkage: see method/ellipsoid.h

// Round to nearest, all six exceptions masked, FTZ and DAZ off, no flags.
constexpr uint32_t ieee_default_mxcsr = 0x1F80;

// Saves the caller's word and makes the IEEE default the environment.  The
// five reals pass through both asm statements as operands they may change,
// so no operation on them (and so no step of the count) can be scheduled
// before the word is saved, nor before the default is loaded.  (What else a
// compiler could hoist above them, such as converting a shell index to
// double, is exact and raises no flag in any mode.)
inline uint32_t enter_ieee_default(double& a, double& b, double& c, double& d, double& e) noexcept {
  uint32_t caller;
  __asm__ volatile("stmxcsr %0" : "=m"(caller), "+x"(a), "+x"(b), "+x"(c), "+x"(d), "+x"(e));
  const uint32_t word = ieee_default_mxcsr;
  __asm__ volatile("ldmxcsr %5" : "+x"(a), "+x"(b), "+x"(c), "+x"(d), "+x"(e) : "m"(word) : "memory");
  return caller;
}

// Restores the caller's word.  The count passes through the asm, so all the
// work that produces it is done before the restore.
inline int64_t leave_to_caller(uint32_t word, int64_t count) noexcept {
  __asm__ volatile("ldmxcsr %1" : "+r"(count) : "m"(word) : "memory");
  return count;
}

}  // namespace
}  // namespace count_reflections_detail

#endif
