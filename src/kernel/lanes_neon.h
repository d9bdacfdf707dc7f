// SPDX-License-Identifier: MIT
// The NEON lane set: four doubles in two registers of two, as the SSE2 set
// holds them, so that a block is four units as on x86-64.  NEON (Advanced
// SIMD) is part of every AArch64 CPU, so this set runs wherever the library
// loads on arm64.  Each operation's scalar meaning is written beside it:
// lane by lane, the same IEEE operation as its scalar form, so a lane's
// verdict is the scalar verdict.  (NEON's own fmin and fmax return NaN for
// a NaN operand; min and clamp here select by a comparison instead, so that
// they mean what the comments say, as SSE2's minpd and maxpd do.)
//
// A lane set provides what lanes_sse2.h lists.
#ifndef COUNT_REFLECTIONS_LANES_NEON_H
#define COUNT_REFLECTIONS_LANES_NEON_H

#include <arm_neon.h>
#include <stdint.h>

#include "method/ellipsoid.h"
#include "policy.h"

namespace count_reflections_detail {
namespace {  // internal linkage: see method/ellipsoid.h

struct neon_vd {
  float64x2_t low, high;  // lanes 0-1 and 2-3
};

inline neon_vd operator+(neon_vd a, neon_vd b) noexcept {  // a[l] + b[l]
  return {vaddq_f64(a.low, b.low), vaddq_f64(a.high, b.high)};
}
inline neon_vd operator-(neon_vd a, neon_vd b) noexcept {  // a[l] - b[l]
  return {vsubq_f64(a.low, b.low), vsubq_f64(a.high, b.high)};
}
inline neon_vd operator*(neon_vd a, neon_vd b) noexcept {  // a[l] * b[l]
  return {vmulq_f64(a.low, b.low), vmulq_f64(a.high, b.high)};
}
inline neon_vd opaque(neon_vd v) noexcept {  // the barrier, on each register
  return {opaque(v.low), opaque(v.high)};
}

// a[l] ? b[l] : c[l], bit by bit, for a lane mask a.
inline float64x2_t select(uint64x2_t a, float64x2_t b, float64x2_t c) noexcept { return vbslq_f64(a, b, c); }
inline float64x2_t bits(uint64x2_t a) noexcept { return vreinterpretq_f64_u64(a); }
inline uint64x2_t bits(float64x2_t a) noexcept { return vreinterpretq_u64_f64(a); }

struct neon_lanes {
  using vd = neon_vd;
  static constexpr int width = 4;
  static constexpr kernel which = kernel::neon;  // the kernel built over it (policy.h)

  static vd set1(double x) noexcept { return {vdupq_n_f64(x), vdupq_n_f64(x)}; }  // x
  static vd iota() noexcept {  // l
    static const double lanes[4] = {0.0, 1.0, 2.0, 3.0};
    return {vld1q_f64(lanes), vld1q_f64(lanes + 2)};
  }
  // About sqrt(a[l]), for estimates: the square root itself, as on SSE2.
  static vd root_estimate(vd a) noexcept { return {vsqrtq_f64(a.low), vsqrtq_f64(a.high)}; }  // sqrt(a[l])
  static vd min(vd a, vd b) noexcept {  // a[l] < b[l] ? a[l] : b[l]
    return {select(vcltq_f64(a.low, b.low), a.low, b.low), select(vcltq_f64(a.high, b.high), a.high, b.high)};
  }
  static vd clamp(vd x, vd lo, vd hi) noexcept {  // x[l] > lo[l] ? min(x[l], hi[l]) : lo[l]; NaN -> lo
    return min({select(vcgtq_f64(x.low, lo.low), x.low, lo.low), select(vcgtq_f64(x.high, lo.high), x.high, lo.high)},
               hi);
  }
  static vd greater(vd a, vd b) noexcept {  // a[l] > b[l] (all ones, else 0; false for NaN)
    return {bits(vcgtq_f64(a.low, b.low)), bits(vcgtq_f64(a.high, b.high))};
  }
  static vd equal(vd a, vd b) noexcept {  // a[l] == b[l]
    return {bits(vceqq_f64(a.low, b.low)), bits(vceqq_f64(a.high, b.high))};
  }
  static vd either(vd a, vd b) noexcept {  // a[l] | b[l]
    return {bits(vorrq_u64(bits(a.low), bits(b.low))), bits(vorrq_u64(bits(a.high), bits(b.high)))};
  }
  static vd both(vd a, vd b) noexcept {  // a[l] & b[l]
    return {bits(vandq_u64(bits(a.low), bits(b.low))), bits(vandq_u64(bits(a.high), bits(b.high)))};
  }
  static vd but_not(vd a, vd b) noexcept {  // a[l] & ~b[l]
    return {bits(vbicq_u64(bits(a.low), bits(b.low))), bits(vbicq_u64(bits(a.high), bits(b.high)))};
  }
  // The nearest whole number to x[l] - 1 (frintn: to nearest, ties to
  // even, whatever the rounding mode).  Estimates only.
  static vd nearest_less_one(vd x) noexcept {
    const vd shifted = x - set1(1.0);
    return {vrndnq_f64(shifted.low), vrndnq_f64(shifted.high)};
  }
  static int mask(vd a) noexcept {  // bit l = sign bit of lane l
    const uint64x2_t low = vshrq_n_u64(bits(a.low), 63), high = vshrq_n_u64(bits(a.high), 63);
    return static_cast<int>(vgetq_lane_u64(low, 0) | (vgetq_lane_u64(low, 1) << 1) | (vgetq_lane_u64(high, 0) << 2) |
                            (vgetq_lane_u64(high, 1) << 3));
  }
  static void store(double* out, vd v) noexcept {  // out[l] = v[l]
    vst1q_f64(out, v.low);
    vst1q_f64(out + 2, v.high);
  }
  // out[l] = (int32_t)x[l], truncated: toward zero to 64 bits, then the
  // low half (the kernel stores whole numbers below 2^31 in magnitude).
  static void store_int(int32_t* out, vd x) noexcept {
    vst1_s32(out, vmovn_s64(vcvtq_s64_f64(x.low)));
    vst1_s32(out + 2, vmovn_s64(vcvtq_s64_f64(x.high)));
  }
};

}  // namespace
}  // namespace count_reflections_detail

#endif
