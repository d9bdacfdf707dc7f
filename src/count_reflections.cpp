// SPDX-License-Identifier: MIT
// count_reflections: the shipped library's entry point.
//
// The library counts the points of the octahedron |X| + |Y| + |Z| <= N whose
// odd-coordinate images lie strictly inside an axis-aligned ellipsoid, as
// the eight-pass count defines it (walk the octahedron shell by shell, eight
// times, once per parity class (px, py, pz); in each pass keep the points
// whose shifted coordinates X + px, Y + py, Z + pz are all even, map each to
// the odd coordinates u = 2 * ((U + p) / 2) - 1, and count it when the
// ellipsoid test holds for them; every point is tested in exactly one pass).
// It returns the same number by a fast count that evaluates the test only
// where it decides something.
//
// The layers, one a folder, and the order to read them in: src/README.md.
// This file is the last layer, the exported function.

#ifdef COUNT_REFLECTIONS_TESTING
#error "the test-only library exports nothing: it builds testing.cpp in this file's place"
#endif

#include "count_reflections.h"

#include <stdint.h>

#include "method/ellipsoid.h"
#include "count/fast_count.h"
#include "platform/fp_environment.h"
#include "policy.h"

// The exported entry point.  (testing.cpp offers the test-only library the
// same count with a test's knobs.)
extern "C" int64_t count_reflections_shoebox_test(int32_t max_shell, double scale_x,
                                                  double scale_y, double scale_z, double radius,
                                                  double radius_scale) noexcept {
  using namespace count_reflections_detail;
  const fp_control caller = enter_ieee_default(scale_x, scale_y, scale_z, radius, radius_scale);
  const int64_t count = fast_count(max_shell, make_ellipsoid(scale_x, scale_y, scale_z, radius, radius_scale));
  return leave_to_caller(caller, count);
}
