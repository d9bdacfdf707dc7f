// SPDX-License-Identifier: MIT
// The test-only entry points (testing.h), built only into the test-only
// library.  That library links beside the shipped one, so it exports no
// count_reflections_shoebox_test: it offers the same count with the knobs a
// test chooses.
#ifndef COUNT_REFLECTIONS_TESTING
#error "testing.cpp belongs to the test-only library, built with COUNT_REFLECTIONS_TESTING"
#endif

#include "testing/testing.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "platform/cpu_features.h"
#include "method/ellipsoid.h"
#include "method/fast_count.h"
#include "platform/fp_environment.h"
#include "policy.h"

namespace count_reflections_detail {

void invariant_broken(const char* fact) noexcept {
  fprintf(stderr, "count_reflections: invariant broken: %s\n", fact);
  abort();
}

int64_t count_with(const testing_method& how, int32_t max_shell, double scale_x, double scale_y,
                   double scale_z, double radius, double radius_scale) noexcept {
  knobs = how;
  const uint32_t caller = enter_ieee_default(scale_x, scale_y, scale_z, radius, radius_scale);
  const int64_t count = fast_count(max_shell, make_ellipsoid(scale_x, scale_y, scale_z, radius, radius_scale));
  knobs = testing_method{};
  return leave_to_caller(caller, count);
}

bool avx2_available() noexcept { return cpu_has_avx2(); }
bool avx512_available() noexcept { return cpu_has_avx512(); }

}  // namespace count_reflections_detail
