// SPDX-License-Identifier: MIT
// The definition of the count, built only into the test-only library: the
// octahedral shell walk and the eight parity passes over it.  The shipped
// library returns the same number by the fast count in count_reflections.cpp.

#include "testing/eight_pass.h"

#include <stdint.h>

#include "method/ellipsoid.h"

namespace {

using namespace count_reflections_detail;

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
        for (int x_sign = 0; x_sign < xs.count; ++x_sign)
          for (int y_sign = 0; y_sign < ys.count; ++y_sign)
            for (int z_sign = 0; z_sign < zs.count; ++z_sign)
              visit(xs.value[x_sign], ys.value[y_sign], zs.value[z_sign]);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// The eight-pass count.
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

int64_t eight_pass_count(int32_t max_shell, const ellipsoid& shape) noexcept {
  int64_t count = 0;
  if (max_shell < 0) return 0;
  for (int px = 0; px <= 1; ++px) {
    for (int py = 0; py <= 1; ++py) {
      for (int pz = 0; pz <= 1; ++pz) {
        walk_shells(max_shell, [&](int32_t x, int32_t y, int32_t z) {
          const int64_t shifted_x = int64_t{x} + px;
          const int64_t shifted_y = int64_t{y} + py;
          const int64_t shifted_z = int64_t{z} + pz;
          if ((shifted_x & 1) != 0 || (shifted_y & 1) != 0) return;  // integer filter first:
          if ((shifted_z & 1) != 0) return;                          // no float work when skipped
          if (strictly_inside(shape, odd_coordinate(shifted_x), odd_coordinate(shifted_y), odd_coordinate(shifted_z)))
            ++count;
        });
      }
    }
  }
  return count;
}

}  // namespace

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
