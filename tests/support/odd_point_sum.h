// SPDX-License-Identifier: MIT
// The definition's ellipsoid sum at one odd point, for the tests that aim a
// threshold at a chosen point (tests/support/support.h and the fuzz target, which
// has no GTest): every step rounded and stored (volatile, so that no build,
// the aggressive-flag ones included, can contract or reorder it).
#ifndef COUNT_REFLECTIONS_TESTS_ODD_POINT_SUM_H
#define COUNT_REFLECTIONS_TESTS_ODD_POINT_SUM_H

namespace test_support {

// Only to aim radii at a point's surface and to count cut columns: the
// counts themselves are checked against the literal enumeration or the run
// loop alone.
inline double sum_at(double sx, double sy, double sz, double x, double y, double z) {
  volatile double sx2 = sx * sx, sy2 = sy * sy, sz2 = sz * sz;
  volatile double px = sx2 * x, py = sy2 * y, pz = sz2 * z;
  volatile double tx = px * x, ty = py * y, tz = pz * z;
  volatile double s = tx + ty;
  return s + tz;
}

}  // namespace test_support

#endif
