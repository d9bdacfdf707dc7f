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
// Reading order, one layer a file:
//   ellipsoid.h      the test that defines the count, its one order of
//                    operations and the barrier against contraction
//   closed_forms.h   the regrouping by odd magnitudes; one column; a run
//   axes.h           why the test is monotone; the axes' roles
//   searches.h       the exact galloping searches and bisection
//   run_loop.h       rows and runs of equal limit
//   cut_row.h        the cut stretch: its proof and its scalar steps
//   cut_stretch.h    the kernel, generic over its lane set
//   lanes_sse2.h, lanes_avx2.h, kernel_sse2.cpp, kernel_avx2.cpp
//                    the lane sets, and the kernel built once for each
//   cpu_features.h   whether AVX2 may run
//   normal_range.h   subnormal weights scaled into the normal range, exactly
//   saturation.h     a count past INT64_MAX proved at once, from bounds
//   fast_count.h     the axes' roles and the kernels' gate
//   fp_environment.h the IEEE default, whatever the caller's environment
//   policy.h         the knobs, and the seam to the test-only build
// and this file, the exported function.  (eight_pass.cpp is the definition
// itself, and testing.cpp the count with a test's knobs: both built only
// into the test-only library.)

#ifdef COUNT_REFLECTIONS_TESTING
#error "the test-only library exports nothing: it builds testing.cpp in this file's place"
#endif

#include "count_reflections.h"

#include <stdint.h>

#include "ellipsoid.h"
#include "fast_count.h"
#include "fp_environment.h"
#include "policy.h"

// The exported entry point.  (testing.cpp offers the test-only library the
// same count with a test's knobs.)
extern "C" int64_t count_reflections_shoebox_test(int32_t max_shell, double scale_x,
                                                  double scale_y, double scale_z, double radius,
                                                  double radius_scale) noexcept {
  using namespace count_reflections_detail;
  const uint32_t caller = enter_ieee_default(scale_x, scale_y, scale_z, radius, radius_scale);
  const int64_t count = fast_count(max_shell, make_ellipsoid(scale_x, scale_y, scale_z, radius, radius_scale));
  return leave_to_caller(caller, count);
}
