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
// itself, built only into the test-only library.)

#include "count_reflections.h"

#include <stdint.h>

#include "ellipsoid.h"
#include "fast_count.h"
#include "fp_environment.h"
#include "policy.h"

#ifndef COUNT_REFLECTIONS_TESTING

// The exported entry point.
extern "C" int64_t count_reflections_shoebox_test(int32_t max_shell, double scale_x,
                                                  double scale_y, double scale_z, double radius,
                                                  double radius_scale) noexcept {
  using namespace count_reflections_detail;
  const uint32_t caller = enter_ieee_default(scale_x, scale_y, scale_z, radius, radius_scale);
  const int64_t count = fast_count(max_shell, make_ellipsoid(scale_x, scale_y, scale_z, radius, radius_scale));
  return leave_to_caller(caller, count);
}

#else

// The test-only build links beside the shipped library, so it exports no
// count_reflections_shoebox_test: it offers the same count with the knobs a
// test chooses (testing.h).
#include <stdio.h>
#include <stdlib.h>

#include "cpu_features.h"
#include "testing.h"

namespace count_reflections_detail {

thread_local testing_knobs knobs;

void invariant_broken(const char* fact) noexcept {
  fprintf(stderr, "count_reflections: invariant broken: %s\n", fact);
  abort();
}

static_assert(testing_kernel_run_loop_alone == static_cast<int>(kernel::run_loop_alone) &&
                  testing_kernel_sse2 == static_cast<int>(kernel::sse2) &&
                  testing_kernel_avx2 == static_cast<int>(kernel::avx2) &&
                  testing_kernel_automatic == static_cast<int>(kernel::automatic),
              "testing.h numbers the kernels as policy.h does");

int64_t count_with(const testing_method& m, int32_t max_shell, double scale_x, double scale_y,
                   double scale_z, double radius, double radius_scale) noexcept {
  testing_knobs k;
  k.choice = static_cast<kernel>(m.kernel);
  if (m.crossover >= 0) k.crossover = m.crossover;
  if (k.crossover < product_policy::crossover()) {  // a lower crossover reaches every call and every stretch
    k.call_size = 0;
    k.shortest_stretch = 1;
  }
  if (m.call_size >= 0) k.call_size = m.call_size;
  if (m.avx2_after_units >= 0) k.avx2_after_units = m.avx2_after_units;
  if (m.streak_limit > 0) k.streak_limit = m.streak_limit;
  // The test's changes go on top of the product's settings, so that a change
  // to a product constant runs in every test too.
  k.skew = product_policy::skew() + static_cast<double>(m.skew);
  k.rescale = product_policy::rescales() && m.rescale;
  k.refuse_avx2 = product_policy::refuses_avx2() || m.refuse_avx2;
  k.tests = m.tests;
  k.levels = m.levels;
  k.columns = m.columns;
  k.avx2_stretches = m.avx2_stretches;
  knobs = k;
  const uint32_t caller = enter_ieee_default(scale_x, scale_y, scale_z, radius, radius_scale);
  const int64_t count = fast_count(max_shell, make_ellipsoid(scale_x, scale_y, scale_z, radius, radius_scale));
  knobs = testing_knobs{};
  return leave_to_caller(caller, count);
}

bool avx2_available() noexcept { return cpu_has_avx2(); }

}  // namespace count_reflections_detail

#endif
