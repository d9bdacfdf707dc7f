// SPDX-License-Identifier: MIT
// The count written out literally from its definition, on its own: a loop
// over the octahedron, the odd mapping and the ellipsoid expression, none of
// them taken from the library's source, so that a fault there cannot hide by
// changing both sides of a comparison alike.
//
// Every intermediate value is stored in a volatile double, so each operation
// is rounded to binary64 on its own and no product can be fused into a sum;
// the target is also compiled with -ffp-contract=off.
#include "literal_count.h"

#if defined(__FAST_MATH__)
#error "the literal count must not be built with -ffast-math"
#endif

namespace {

// The odd coordinate 2 * ceil(U / 2) - 1: an odd U is its own image, an even
// U maps to U - 1 (0 to -1, 2 to 1, -2 to -3).  Below 2^31 in magnitude, so
// the conversion is exact.
double odd_image(int64_t u) { return static_cast<double>(u % 2 == 0 ? u - 1 : u); }

int64_t magnitude(int64_t v) { return v < 0 ? -v : v; }

}  // namespace

namespace literal {

int64_t count(int32_t max_shell, double scale_x, double scale_y, double scale_z, double radius,
              double radius_scale) {
  const volatile double wx = scale_x * scale_x;
  const volatile double wy = scale_y * scale_y;
  const volatile double wz = scale_z * scale_z;
  const volatile double r = radius * radius_scale;
  const volatile double threshold = r * r;
  const int64_t n = max_shell;
  int64_t inside = 0;
  for (int64_t X = -n; X <= n; ++X) {
    const int64_t y_reach = n - magnitude(X);
    for (int64_t Y = -y_reach; Y <= y_reach; ++Y) {
      const int64_t z_reach = y_reach - magnitude(Y);
      for (int64_t Z = -z_reach; Z <= z_reach; ++Z) {
        const double x = odd_image(X), y = odd_image(Y), z = odd_image(Z);
        const volatile double px = wx * x, py = wy * y, pz = wz * z;
        const volatile double tx = px * x, ty = py * y, tz = pz * z;
        const volatile double first_two = tx + ty;
        const volatile double sum = first_two + tz;
        if (threshold > sum) ++inside;
      }
    }
  }
  return inside;
}

}  // namespace literal
