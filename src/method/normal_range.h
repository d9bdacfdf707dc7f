// SPDX-License-Identifier: MIT
// The test moved out of the subnormal range, exactly.
//
// Squared weights below 2^-1022 are subnormal, and so are many of the
// products and sums the test forms from them.  The count must not flush
// them, and a CPU pays a microcode assist for nearly every operation on
// them, so a call with such weights could run tens of times slower than
// the same count with normal ones.  Scaling the three squared weights and
// the threshold by one power of two 2^s changes no verdict, and with s
// large enough the whole test runs in the normal range.
//
// Step 7. Why no verdict changes.  Every double is an integer multiple of
// 2^-1074 (the grid).  The test's operations are products w * u and p * u
// with u an odd integer below 2^32, and sums of two doubles; the exact
// result of each is again on the grid, since its operands are.  Let R be
// round-to-nearest with gradual underflow, and x >= 0 an exact result on the
// grid (signs are symmetric under R).
//  (a) If x < 2^-1022, x is a subnormal or zero and R(x) = x exactly: the
//      subnormals are exactly the grid values below 2^-1022.  Then 2^s x has
//      at most 52 significant bits, and is exact too as long as it is below
//      the overflow threshold.
//  (b) If x >= 2^-1022, R rounds x at 53 significant bits, and so does it
//      2^s x: R(2^s x) = 2^s R(x), unless 2^s x reaches the overflow
//      threshold Omega = (2 - 2^-53) 2^1023, where R(2^s x) = inf.
// So, operation by operation and starting from the scaled operands (exact:
// a power of two times a double, if finite), the scaled test computes
// 2^s times every value the unscaled test computes, until a scaled value
// overflows.  If none does, S' = 2^s S and T' = 2^s T, and T' > S' exactly
// when T > S.  If one does, x' = 2^s x >= Omega, and every later value is at
// least as large (terms are >= 0, |u| >= 1, rounding is monotone), so
// S' = inf and T' > S' fails; and since T' = 2^s T is finite, T < Omega / 2^s
// <= x, so the unscaled value R(x) >= T (rounding is monotone and T is a
// double), S >= R(x) >= T, and T > S fails too.  (A scaled weight that
// overflows is such a value: its term is inf.)  NaN stays NaN and fails
// both.  So the verdicts agree whenever T' is finite, which the choice of s
// below keeps.
//
// The threshold is rounded once, unscaled, as the definition has it, and
// only then scaled.  The estimates of the kernels need no such care.
#ifndef COUNT_REFLECTIONS_NORMAL_RANGE_H
#define COUNT_REFLECTIONS_NORMAL_RANGE_H

#include <stdint.h>
#include <string.h>

#include "method/ellipsoid.h"
#include "policy.h"

namespace count_reflections_detail {
namespace {  // internal linkage: see method/ellipsoid.h

constexpr double smallest_normal = 2.2250738585072014e-308;  // 2^-1022

// The most the test is scaled by: 2^64 takes the smallest subnormal weight,
// 2^-1074, to 2^-1010, and every product and sum with it stays normal.
constexpr int largest_scale = 64;

inline int binary_exponent(double x) noexcept {  // of a finite x > 0 that is normal
  uint64_t bits;
  memcpy(&bits, &x, sizeof bits);
  return static_cast<int>((bits >> 52) & 0x7FF) - 1023;
}

inline double power_of_two(int s) noexcept {  // 2^s, for 0 <= s <= 1023
  const uint64_t bits = static_cast<uint64_t>(1023 + s) << 52;
  double x;
  memcpy(&x, &bits, sizeof x);
  return x;
}

inline bool subnormal(double w) noexcept { return w > 0.0 && w < smallest_normal; }

// The scale 2^s for the ellipsoid: 1 unless a squared weight is subnormal;
// then the largest s <= largest_scale that keeps the threshold finite (the
// threshold's own exponent bounds it; a subnormal, zero, infinite or NaN
// threshold is handled by the cases: subnormal and zero scale by the most,
// infinity and NaN not at all).
inline int scale_exponent(const ellipsoid& shape) noexcept {
  if (!subnormal(shape.sx2) && !subnormal(shape.sy2) && !subnormal(shape.sz2)) return 0;
  if (!(shape.threshold <= 1.7976931348623157e308)) return 0;  // infinite or NaN: T' must stay finite
  if (shape.threshold < smallest_normal) return largest_scale;
  const int room = 1023 - binary_exponent(shape.threshold);  // T * 2^room < 2^1024
  return room < largest_scale ? room : largest_scale;
}

// What the scaling achieves: a squared weight stays subnormal only where the
// threshold leaves no room to scale further (it is infinite or NaN, or one
// more doubling overflows it).  Scaled by the most, 2^64, every positive
// weight is at least 2^-1010; scaled by less, the threshold reached 2^1023.
// (Written as a product, not with ||: a check has no branch of its own for
// the coverage build to find untaken.)
inline bool normal_where_room(const ellipsoid& shape) noexcept {
  const int room = shape.threshold * 2.0 <= 1.7976931348623157e308 ? 1 : 0;  // 0 for inf and NaN
  const int still_subnormal = int{subnormal(shape.sx2)} + int{subnormal(shape.sy2)} + int{subnormal(shape.sz2)};
  return still_subnormal * room == 0;  // none left subnormal, or no room
}

// The same verdicts, in the normal range where that is possible.
inline ellipsoid in_normal_range(const ellipsoid& shape) noexcept {
  const int s = scale_exponent(shape);
  const double scale = power_of_two(s);  // each product below: exact, or an overflow the proof covers
  const ellipsoid scaled{shape.sx2 * scale, shape.sy2 * scale, shape.sz2 * scale,
                         shape.threshold * scale};  // at s = 0, times 1
  policy::check(normal_where_room(scaled), "scaled weights are normal wherever the threshold leaves room");
  return scaled;
}

}  // namespace
}  // namespace count_reflections_detail

#endif
