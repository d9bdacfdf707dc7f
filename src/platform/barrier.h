// SPDX-License-Identifier: MIT
// The barrier against contraction: what keeps each rounded product of the
// ellipsoid test a product of its own, whatever the compiler's flags.
#ifndef COUNT_REFLECTIONS_PLATFORM_BARRIER_H
#define COUNT_REFLECTIONS_PLATFORM_BARRIER_H

#include "platform/architecture.h"  // COUNT_REFLECTIONS_FP_REGISTER

namespace count_reflections_detail {
namespace {  // internal linkage: see method/ellipsoid.h

// The one barrier against contraction.  The value passes through an empty
// asm that claims to change it, so the optimiser cannot see the product it
// holds: it can neither fuse it into the sum that consumes it (a fused
// multiply-add rounds once where the definition rounds twice), nor
// reassociate across it, whatever -ffp-contract or -march the user passes.
// (The build also sets -ffp-contract=off; this keeps a hand-built copy
// exact.)  For a value in one register of the architecture's floating-point
// or SIMD register file (double; on x86-64 __m128d and __m256d, on AArch64
// float64x2_t); a lane set held in several registers applies it to each.
template <class Register>
inline Register opaque(Register v) noexcept {
  __asm__("" : "+" COUNT_REFLECTIONS_FP_REGISTER(v));
  return v;
}

}  // namespace
}  // namespace count_reflections_detail

#endif
