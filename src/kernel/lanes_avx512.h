// SPDX-License-Identifier: MIT
// The AVX-512 lane set: eight doubles in one ZMM register, its verdicts in
// mask registers (vm, one bit a lane).  Its operations carry the avx512f
// and avx512vl targets themselves; the kernel templates that use them must
// be compiled for those too, which kernel_avx512.cpp arranges, and run only
// where cpu_features.h finds AVX-512 usable.  Each operation's scalar
// meaning is written beside it: lane by lane, the same IEEE operation as its
// scalar form.  The vector type's own +, - and * (the compilers' vector
// extensions) are vaddpd, vsubpd and vmulpd, so the templates of
// ellipsoid.h apply to it as they stand.  (None is fused: the avx512f
// target leaves contraction to -ffp-contract=off, and the one barrier keeps
// each product apart.)
#ifndef COUNT_REFLECTIONS_LANES_AVX512_H
#define COUNT_REFLECTIONS_LANES_AVX512_H

#include <immintrin.h>
#include <stdint.h>

#include "method/ellipsoid.h"
#include "policy.h"

#define COUNT_REFLECTIONS_AVX512 __attribute__((target("avx512f,avx512vl"))) inline

namespace count_reflections_detail {
namespace {  // internal linkage: see method/ellipsoid.h

struct avx512_lanes {
  using vd = __m512d;
  using vm = __mmask8;  // bit l: lane l's verdict
  static constexpr int width = 8;
  static constexpr kernel which = kernel::avx512;  // the kernel built over it (policy.h)

  COUNT_REFLECTIONS_AVX512 static vd set1(double x) noexcept { return _mm512_set1_pd(x); }  // x
  COUNT_REFLECTIONS_AVX512 static vd iota() noexcept {  // l
    return _mm512_set_pd(7.0, 6.0, 5.0, 4.0, 3.0, 2.0, 1.0, 0.0);
  }
  // About sqrt(a[l]), for estimates: the square root itself.  Measured on
  // one Xeon with AVX-512 (bench/floor.cpp and the sphere at 16,000), the
  // reciprocal root estimate vrsqrt14pd with the two Newton steps that
  // bring it within 2^-40 of the root (seven packed adds and multiplies)
  // takes 1.4 times as long as vsqrtpd, which overlaps with the tests while
  // the adds and multiplies are what the loop runs short of; one step alone
  // (within 2^-27) is no faster and guesses wrong more often.
  COUNT_REFLECTIONS_AVX512 static vd root_estimate(vd a) noexcept { return _mm512_sqrt_pd(a); }
  COUNT_REFLECTIONS_AVX512 static vd min(vd a, vd b) noexcept { return _mm512_min_pd(a, b); }  // a[l] < b[l] ? a[l] : b[l]
  COUNT_REFLECTIONS_AVX512 static vd clamp(vd x, vd lo, vd hi) noexcept {  // x[l] > lo[l] ? min(x[l], hi[l]) : lo[l]; NaN -> lo
    return _mm512_min_pd(_mm512_max_pd(x, lo), hi);
  }
  COUNT_REFLECTIONS_AVX512 static vm greater(vd a, vd b) noexcept {  // a[l] > b[l] (false for NaN)
    return _mm512_cmp_pd_mask(a, b, _CMP_GT_OQ);
  }
  COUNT_REFLECTIONS_AVX512 static vm equal(vd a, vd b) noexcept { return _mm512_cmp_pd_mask(a, b, _CMP_EQ_OQ); }  // a[l] == b[l]
  COUNT_REFLECTIONS_AVX512 static vm both(vm a, vm b) noexcept { return static_cast<vm>(a & b); }        // a[l] & b[l]
  COUNT_REFLECTIONS_AVX512 static vm either(vm a, vm b) noexcept { return static_cast<vm>(a | b); }      // a[l] | b[l]
  COUNT_REFLECTIONS_AVX512 static vm but_not(vm a, vm b) noexcept { return static_cast<vm>(a & ~b); }    // a[l] & ~b[l]
  COUNT_REFLECTIONS_AVX512 static vd nearest_less_one(vd x) noexcept {  // nearest whole number to x[l] - 1; estimates only
    return _mm512_roundscale_pd(x - set1(1.0), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  }
  COUNT_REFLECTIONS_AVX512 static int mask(vm a) noexcept { return a; }  // bit l = lane l's verdict
  COUNT_REFLECTIONS_AVX512 static void store(double* out, vd v) noexcept { _mm512_storeu_pd(out, v); }  // out[l] = v[l]
  COUNT_REFLECTIONS_AVX512 static void store_int(int32_t* out, vd x) noexcept {  // out[l] = (int32_t)x[l], truncated
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm512_cvttpd_epi32(x));
  }
};

}  // namespace
}  // namespace count_reflections_detail

#undef COUNT_REFLECTIONS_AVX512

#endif
