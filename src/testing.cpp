// SPDX-License-Identifier: MIT
// The test-only entry points (testing.h), built only into the test-only
// library.  That library links beside the shipped one, so it exports no
// count_reflections_shoebox_test: it offers the same count with the knobs a
// test chooses.
#ifndef COUNT_REFLECTIONS_TESTING
#error "testing.cpp belongs to the test-only library, built with COUNT_REFLECTIONS_TESTING"
#endif

#include "testing.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "cpu_features.h"
#include "ellipsoid.h"
#include "fast_count.h"
#include "fp_environment.h"
#include "policy.h"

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
