// SPDX-License-Identifier: MIT
// The ellipsoid test that defines the count: the squared weights and the
// threshold, and the sum S = ((sx2 * x) * x + (sy2 * y) * y) + (sz2 * z) * z
// in exactly that order of rounded operations.  The order is written once
// here, as templates over the value type: for doubles (the run loop, the
// searches and the test-only eight-pass count) and for lanes of doubles (the
// kernels), so every count the library takes evaluates this one expression.
//
// Assumptions, stated once: doubles are IEEE 754 binary64 evaluated in SSE2
// registers (no x87 excess precision), every operation rounds to nearest,
// ties to even, with no flush to zero (the exported function sets this
// environment itself), and no product is fused into a sum.
#ifndef COUNT_REFLECTIONS_ELLIPSOID_H
#define COUNT_REFLECTIONS_ELLIPSOID_H

// The count is defined by one exact order of rounded operations.  These
// options would silently change it, so the build refuses them.
#if defined(__FAST_MATH__)
#error "count_reflections must not be built with -ffast-math: the count depends on exact IEEE 754 rounding"
#endif
#if defined(__FINITE_MATH_ONLY__) && __FINITE_MATH_ONLY__
#error "count_reflections must not be built with -ffinite-math-only: NaN and infinity are valid inputs"
#endif
#if !defined(__x86_64__) || !defined(__SSE2_MATH__)
#error "count_reflections is built for x86-64 with SSE2 doubles"
#endif
#if defined(__FLT_EVAL_METHOD__) && __FLT_EVAL_METHOD__ != 0
#error "count_reflections needs doubles evaluated in double precision (FLT_EVAL_METHOD 0)"
#endif

#include "platform/barrier.h"  // opaque

namespace count_reflections_detail {

struct ellipsoid {
  double sx2, sy2, sz2;  // squared weights, each rounded once
  double threshold;      // (radius * radius_scale)^2: product rounded, then squared
};

// Every function of the library has internal linkage: the AVX2 kernel's
// translation unit compiles these same headers for AVX2, and an inline
// function shared across units would let the linker keep that copy for the
// baseline code too (see kernel_avx2.cpp).
namespace {

// a * b rounded, and opaque.  For doubles, and for any lane type whose *
// is the lane-wise IEEE product and which has its own opaque.
template <class V>
inline V rounded_product(V a, V b) noexcept {
  return opaque(a * b);
}

// The per-axis term (w2 * u) * u, each product rounded.
template <class V>
inline V axis_term(V w2, V u) noexcept {
  return rounded_product(rounded_product(w2, u), u);
}

// The definition's sum of the three terms: the x and y terms first, then the
// z term.  (Addition is commutative in IEEE arithmetic, so tx and ty may be
// passed in either order; it is not associative, so tz must come last.)
template <class V>
inline V sum_in_order(V tx, V ty, V tz) noexcept {
  return (tx + ty) + tz;
}

inline ellipsoid make_ellipsoid(double scale_x, double scale_y, double scale_z,
                                double radius, double radius_scale) noexcept {
  const double scaled_radius = rounded_product(radius, radius_scale);
  return ellipsoid{rounded_product(scale_x, scale_x), rounded_product(scale_y, scale_y),
                   rounded_product(scale_z, scale_z), rounded_product(scaled_radius, scaled_radius)};
}

// The ellipsoid sum S at the odd coordinates (x, y, z).
inline double ellipsoid_sum(const ellipsoid& shape, double x, double y, double z) noexcept {
  return sum_in_order(axis_term(shape.sx2, x), axis_term(shape.sy2, y), axis_term(shape.sz2, z));
}

// Strictly inside; false when the threshold or the sum is NaN.
inline bool strictly_inside(const ellipsoid& shape, double x, double y, double z) noexcept {
  return shape.threshold > ellipsoid_sum(shape, x, y, z);
}

}  // namespace
}  // namespace count_reflections_detail

#endif
