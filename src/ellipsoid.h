// SPDX-License-Identifier: MIT
// The ellipsoid test that defines the count, shared by the library's fast
// count and the test-only eight-pass count, so that both evaluate exactly one
// expression.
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

namespace count_reflections_detail {

// a * b rounded to double.  The empty asm makes the rounded product opaque to
// the optimiser, so it can never be contracted with the sum that consumes it
// into a fused multiply-add, whatever -ffp-contract or -march the user passes
// (the build also sets -ffp-contract=off; this keeps a hand-built copy exact).
inline double rounded_product(double a, double b) noexcept {
  double p = a * b;
  __asm__("" : "+x"(p));
  return p;
}

// The per-axis term (w2 * u) * u, each product rounded.
inline double axis_term(double w2, double u) noexcept {
  return rounded_product(rounded_product(w2, u), u);
}

struct ellipsoid {
  double sx2, sy2, sz2;  // squared weights, each rounded once
  double threshold;      // (radius * radius_scale)^2: product rounded, then squared
};

inline ellipsoid make_ellipsoid(double scale_x, double scale_y, double scale_z,
                                double radius, double radius_scale) noexcept {
  const double r = rounded_product(radius, radius_scale);
  return ellipsoid{rounded_product(scale_x, scale_x), rounded_product(scale_y, scale_y),
                   rounded_product(scale_z, scale_z), rounded_product(r, r)};
}

// The ellipsoid sum S = ((sx2*x)*x + (sy2*y)*y) + (sz2*z)*z, in this order.
inline double ellipsoid_sum(const ellipsoid& e, double x, double y, double z) noexcept {
  const double s = axis_term(e.sx2, x) + axis_term(e.sy2, y);
  return s + axis_term(e.sz2, z);
}

// Strictly inside; false when the threshold or the sum is NaN.
inline bool strictly_inside(const ellipsoid& e, double x, double y, double z) noexcept {
  return e.threshold > ellipsoid_sum(e, x, y, z);
}

}  // namespace count_reflections_detail

#endif
