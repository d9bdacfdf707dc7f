// SPDX-License-Identifier: MIT
// The AVX2 lane set: four doubles in one YMM register.  Its operations carry
// the avx2 target themselves; the kernel templates that use them must be
// compiled for AVX2 too, which kernel_avx2.cpp arranges, and run only where
// cpu_features.h finds AVX2 usable.  Each operation's scalar meaning is
// written beside it: lane by lane, the same IEEE operation as its scalar
// form.  The vector type's own +, - and * (the compilers' vector extensions)
// are vaddpd, vsubpd and vmulpd, so the templates of ellipsoid.h apply to it
// as they stand.
#ifndef COUNT_REFLECTIONS_LANES_AVX2_H
#define COUNT_REFLECTIONS_LANES_AVX2_H

#include <immintrin.h>
#include <stdint.h>

#include "method/ellipsoid.h"
#include "policy.h"

#define COUNT_REFLECTIONS_AVX2 __attribute__((target("avx2"))) inline

namespace count_reflections_detail {
namespace {  // internal linkage: see method/ellipsoid.h

struct avx2_lanes {
  using vd = __m256d;
  static constexpr int width = 4;
  static constexpr kernel which = kernel::avx2;  // the kernel built over it (policy.h)

  COUNT_REFLECTIONS_AVX2 static vd set1(double x) noexcept { return _mm256_set1_pd(x); }  // x
  COUNT_REFLECTIONS_AVX2 static vd iota() noexcept { return _mm256_set_pd(3.0, 2.0, 1.0, 0.0); }  // l
  // About sqrt(a[l]), for estimates: the square root itself, the cheapest
  // four lanes at a time (lanes_sse2.h).
  COUNT_REFLECTIONS_AVX2 static vd root_estimate(vd a) noexcept { return _mm256_sqrt_pd(a); }
  COUNT_REFLECTIONS_AVX2 static vd min(vd a, vd b) noexcept { return _mm256_min_pd(a, b); }  // a[l] < b[l] ? a[l] : b[l]
  COUNT_REFLECTIONS_AVX2 static vd clamp(vd x, vd lo, vd hi) noexcept {  // x[l] > lo[l] ? min(x[l], hi[l]) : lo[l]; NaN -> lo
    return _mm256_min_pd(_mm256_max_pd(x, lo), hi);
  }
  COUNT_REFLECTIONS_AVX2 static vd greater(vd a, vd b) noexcept {  // a[l] > b[l] (all ones, else 0; false for NaN)
    return _mm256_cmp_pd(a, b, _CMP_GT_OQ);
  }
  COUNT_REFLECTIONS_AVX2 static vd equal(vd a, vd b) noexcept { return _mm256_cmp_pd(a, b, _CMP_EQ_OQ); }  // a[l] == b[l]
  COUNT_REFLECTIONS_AVX2 static vd both(vd a, vd b) noexcept { return _mm256_and_pd(a, b); }  // a[l] & b[l]
  COUNT_REFLECTIONS_AVX2 static vd either(vd a, vd b) noexcept { return _mm256_or_pd(a, b); }  // a[l] | b[l]
  COUNT_REFLECTIONS_AVX2 static vd but_not(vd a, vd b) noexcept { return _mm256_andnot_pd(b, a); }  // a[l] & ~b[l]
  COUNT_REFLECTIONS_AVX2 static vd nearest_less_one(vd x) noexcept {  // nearest whole number to x[l] - 1; estimates only
    return _mm256_round_pd(x - set1(1.0), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  }
  COUNT_REFLECTIONS_AVX2 static int mask(vd a) noexcept { return _mm256_movemask_pd(a); }  // bit l = sign bit of lane l
  COUNT_REFLECTIONS_AVX2 static void store(double* out, vd v) noexcept { _mm256_store_pd(out, v); }  // out[l] = v[l]; aligned to 32
  COUNT_REFLECTIONS_AVX2 static void store_int(int32_t* out, vd x) noexcept {  // out[l] = (int32_t)x[l], truncated
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_cvttpd_epi32(x));
  }
};

}  // namespace
}  // namespace count_reflections_detail

#undef COUNT_REFLECTIONS_AVX2

#endif
