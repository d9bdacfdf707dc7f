// SPDX-License-Identifier: MIT
// The SSE2 lane set: four doubles in two registers of two, so that a block
// is four units as with AVX2 and the loop's own work is spread over as many.
// SSE2 is the x86-64 baseline, so this set runs on every CPU the library
// loads on.  Each operation's scalar meaning is written beside it: lane by
// lane, the same IEEE operation as its scalar form, so a lane's verdict is
// the scalar verdict.
//
// A lane set provides: the type vd with +, - and * (lane-wise IEEE
// operations, so the templates of ellipsoid.h apply to it) and opaque();
// width; set1, iota, root_estimate, min, clamp, greater, equal, both, either,
// but_not, nearest_less_one, mask, store and store_int.  A set whose
// verdicts live in mask registers names their type vm (lanes_avx512.h); the
// others return all-ones lanes.
//
// root_estimate(a)[l] is about sqrt(a[l]), for the estimates only (their
// exact tests decide every verdict): each set takes what costs least on its
// instruction set, and how close it must be is argued where it is cheaper
// than the square root.  Here it is the square root itself: measured with
// bench/floor.cpp, a single-precision root or reciprocal root refined in
// double costs more four lanes at a time than the double instruction, which
// overlaps with the tests, while the packed adds and multiplies they need
// are what the loop runs short of.
#ifndef COUNT_REFLECTIONS_LANES_SSE2_H
#define COUNT_REFLECTIONS_LANES_SSE2_H

#include <emmintrin.h>
#include <stdint.h>

#include "method/ellipsoid.h"
#include "policy.h"

namespace count_reflections_detail {
namespace {  // internal linkage: see method/ellipsoid.h

struct sse2_vd {
  __m128d low, high;  // lanes 0-1 and 2-3
};

inline sse2_vd operator+(sse2_vd a, sse2_vd b) noexcept {  // a[l] + b[l]
  return {_mm_add_pd(a.low, b.low), _mm_add_pd(a.high, b.high)};
}
inline sse2_vd operator-(sse2_vd a, sse2_vd b) noexcept {  // a[l] - b[l]
  return {_mm_sub_pd(a.low, b.low), _mm_sub_pd(a.high, b.high)};
}
inline sse2_vd operator*(sse2_vd a, sse2_vd b) noexcept {  // a[l] * b[l]
  return {_mm_mul_pd(a.low, b.low), _mm_mul_pd(a.high, b.high)};
}
inline sse2_vd opaque(sse2_vd v) noexcept {  // the barrier, on each register
  return {opaque(v.low), opaque(v.high)};
}

struct sse2_lanes {
  using vd = sse2_vd;
  static constexpr int width = 4;
  static constexpr kernel which = kernel::sse2;  // the kernel built over it (policy.h)

  static vd set1(double x) noexcept { return {_mm_set1_pd(x), _mm_set1_pd(x)}; }  // x
  static vd iota() noexcept { return {_mm_set_pd(1.0, 0.0), _mm_set_pd(3.0, 2.0)}; }  // l
  static vd root_estimate(vd a) noexcept { return {_mm_sqrt_pd(a.low), _mm_sqrt_pd(a.high)}; }  // sqrt(a[l])
  static vd min(vd a, vd b) noexcept {  // a[l] < b[l] ? a[l] : b[l]
    return {_mm_min_pd(a.low, b.low), _mm_min_pd(a.high, b.high)};
  }
  static vd clamp(vd x, vd lo, vd hi) noexcept {  // x[l] > lo[l] ? min(x[l], hi[l]) : lo[l]; NaN -> lo
    return min({_mm_max_pd(x.low, lo.low), _mm_max_pd(x.high, lo.high)}, hi);
  }
  static vd greater(vd a, vd b) noexcept {  // a[l] > b[l] (all ones, else 0; false for NaN)
    return {_mm_cmpgt_pd(a.low, b.low), _mm_cmpgt_pd(a.high, b.high)};
  }
  static vd equal(vd a, vd b) noexcept {  // a[l] == b[l]
    return {_mm_cmpeq_pd(a.low, b.low), _mm_cmpeq_pd(a.high, b.high)};
  }
  static vd either(vd a, vd b) noexcept {  // a[l] | b[l]
    return {_mm_or_pd(a.low, b.low), _mm_or_pd(a.high, b.high)};
  }
  static vd both(vd a, vd b) noexcept {  // a[l] & b[l]
    return {_mm_and_pd(a.low, b.low), _mm_and_pd(a.high, b.high)};
  }
  static vd but_not(vd a, vd b) noexcept {  // a[l] & ~b[l]
    return {_mm_andnot_pd(b.low, a.low), _mm_andnot_pd(b.high, a.high)};
  }
  // The nearest whole number to x[l] - 1, for |x[l]| below 2^51: adding
  // 1.5 * 2^52 - 1 rounds at whole numbers under round-to-nearest (the
  // environment of every call), and the barrier keeps the compiler from
  // folding the shift and its removal into nothing.  Estimates only.
  static vd nearest_less_one(vd x) noexcept {
    const vd shift = set1(6755399441055744.0);  // 1.5 * 2^52
    return opaque(x + set1(6755399441055743.0)) - shift;
  }
  static int mask(vd a) noexcept {  // bit l = sign bit of lane l
    return _mm_movemask_pd(a.low) | (_mm_movemask_pd(a.high) << 2);
  }
  static void store(double* out, vd v) noexcept {  // out[l] = v[l]; out aligned to 16
    _mm_store_pd(out, v.low);
    _mm_store_pd(out + 2, v.high);
  }
  static void store_int(int32_t* out, vd x) noexcept {  // out[l] = (int32_t)x[l], truncated
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_cvttpd_epi32(x.low));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 2), _mm_cvttpd_epi32(x.high));
  }
};

}  // namespace
}  // namespace count_reflections_detail

#endif
