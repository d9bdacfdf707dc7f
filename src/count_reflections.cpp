// count_reflections: the library's single source.
//
// Reading order: the floating-point contract, the ellipsoid test, the
// octahedral shell walk and the eight-pass count that define the result,
// then the exported entry point.
//
// Assumptions, stated once for the whole file: doubles are IEEE 754 binary64
// evaluated in SSE2 registers (no x87 excess precision), every operation
// rounds to nearest, ties to even, and no product is fused into a sum.

#include "count_reflections.h"
#include "count_reflections_internal.h"

#include <stdint.h>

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

namespace {

// ---------------------------------------------------------------------------
// The ellipsoid test.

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
  const double r = radius * radius_scale;
  return ellipsoid{scale_x * scale_x, scale_y * scale_y, scale_z * scale_z, r * r};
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

// ---------------------------------------------------------------------------
// The octahedral shell walk.
//
// Shell s = 0..n outward; within a shell the magnitude i of X, then j of Y,
// with the magnitude of Z derived as k = s - i - j; then the signs of X, Y
// and Z, negative first.  A zero magnitude has the single variant 0, so no
// point is visited twice.  Loop counters are 64-bit so that n = INT32_MAX
// does not overflow them; every visited coordinate fits in 32 bits.

struct sign_variants {
  int32_t value[2];
  int count;
};

inline sign_variants variants_of(int64_t magnitude) noexcept {
  if (magnitude == 0) return sign_variants{{0, 0}, 1};
  return sign_variants{{static_cast<int32_t>(-magnitude), static_cast<int32_t>(magnitude)}, 2};
}

template <class Visit>
inline void walk_shells(int32_t n, Visit&& visit) noexcept {
  for (int64_t s = 0; s <= n; ++s) {
    for (int64_t i = 0; i <= s; ++i) {
      for (int64_t j = 0; j <= s - i; ++j) {
        const sign_variants xs = variants_of(i);
        const sign_variants ys = variants_of(j);
        const sign_variants zs = variants_of(s - i - j);
        for (int a = 0; a < xs.count; ++a)
          for (int b = 0; b < ys.count; ++b)
            for (int c = 0; c < zs.count; ++c) visit(xs.value[a], ys.value[b], zs.value[c]);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// The eight-pass count: the definition of the result.
//
// Pass (px, py, pz) keeps the points whose shifted coordinates X+px, Y+py,
// Z+pz are all even, so every point is tested in exactly one pass.  The
// shift is done in 64 bits: X + 1 overflows int32 when X = INT32_MAX.

// The odd coordinate of an even shifted coordinate: (h + h) - 1 with
// h = shifted / 2.  |h| <= 2^30, so h, h + h and the result are exact.
inline double odd_coordinate(int64_t shifted) noexcept {
  const double h = static_cast<double>(shifted / 2);
  return (h + h) - 1.0;
}

int64_t eight_pass_count(int32_t max_shell, const ellipsoid& e) noexcept {
  int64_t count = 0;
  if (max_shell < 0) return 0;
  for (int px = 0; px <= 1; ++px) {
    for (int py = 0; py <= 1; ++py) {
      for (int pz = 0; pz <= 1; ++pz) {
        walk_shells(max_shell, [&](int32_t x, int32_t y, int32_t z) {
          const int64_t sx = int64_t{x} + px;
          const int64_t sy = int64_t{y} + py;
          const int64_t sz = int64_t{z} + pz;
          if ((sx & 1) != 0 || (sy & 1) != 0) return;  // integer filter first:
          if ((sz & 1) != 0) return;                   // no float work when skipped
          if (strictly_inside(e, odd_coordinate(sx), odd_coordinate(sy), odd_coordinate(sz)))
            ++count;
        });
      }
    }
  }
  return count;
}

}  // namespace

// ---------------------------------------------------------------------------
// Internal entry points (hidden; for the tests and the benchmark).

namespace count_reflections_detail {

void walk_octahedron(int32_t max_shell, point_visitor visit, void* context) noexcept {
  walk_shells(max_shell, [&](int32_t x, int32_t y, int32_t z) { visit(context, x, y, z); });
}

int64_t count_eight_pass(int32_t max_shell, double scale_x, double scale_y, double scale_z,
                         double radius, double radius_scale) noexcept {
  return eight_pass_count(max_shell,
                          make_ellipsoid(scale_x, scale_y, scale_z, radius, radius_scale));
}

}  // namespace count_reflections_detail

// ---------------------------------------------------------------------------
// The exported entry point.

extern "C" int64_t count_reflections_shoebox_test(int32_t max_shell, double scale_x,
                                                  double scale_y, double scale_z, double radius,
                                                  double radius_scale) noexcept {
  return count_reflections_detail::count_eight_pass(max_shell, scale_x, scale_y, scale_z, radius,
                                                    radius_scale);
}
