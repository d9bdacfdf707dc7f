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

#include "kernel/choice.h"
#include "method/ellipsoid.h"
#include "count/fast_count.h"
#include "platform/fp_environment.h"
#include "policy.h"

namespace count_reflections_detail {

void invariant_broken(const char* fact) noexcept {
  fprintf(stderr, "count_reflections: invariant broken: %s\n", fact);
  abort();
}

int64_t count_with(const testing_method& how, int32_t max_shell, double scale_x, double scale_y,
                   double scale_z, double radius, double radius_scale) noexcept {
  // A kernel forced must be one of this architecture's (elsewhere the call
  // would silently run another).
  if (how.choice != kernel::run_loop_alone && how.choice != kernel::automatic &&
      !kernels_here::has(how.choice))
    invariant_broken("a kernel is forced that this architecture does not have");
  knobs = how;
  const fp_control caller = enter_ieee_default(scale_x, scale_y, scale_z, radius, radius_scale);
  const int64_t count = fast_count(max_shell, make_ellipsoid(scale_x, scale_y, scale_z, radius, radius_scale));
  knobs = testing_method{};
  return leave_to_caller(caller, count);
}

bool avx2_available() noexcept { return kernels_here::has(kernel::avx2) && kernels_here::on_this_cpu(kernel::avx2); }
bool avx512_available() noexcept {
  return kernels_here::has(kernel::avx512) && kernels_here::on_this_cpu(kernel::avx512);
}

kernel_list kernels_available() noexcept {
  kernel_list list{};
  constexpr kernel every_lane_set[] = {kernel::sse2, kernel::avx2, kernel::avx512, kernel::neon};
  for (const kernel k : every_lane_set)
    if (kernels_here::has(k) && kernels_here::on_this_cpu(k)) list.kernels[list.size++] = k;
  return list;
}

stretch cut_stretch_by(kernel k, bool z_is_row, const cut_row& r, int64_t j0, int64_t k0) noexcept {
  if constexpr (kernels_here::any) {
    return z_is_row ? kernels_here::take<true>(k, r, j0, k0) : kernels_here::take<false>(k, r, j0, k0);
  } else {
    invariant_broken("a kernel is asked for where there is none");
  }
}

const char* kernel_name(kernel k) noexcept {
  switch (k) {
    case kernel::run_loop_alone: return "run loop alone";
    case kernel::sse2: return "sse2";
    case kernel::avx2: return "avx2";
    case kernel::avx512: return "avx512";
    case kernel::neon: return "neon";
    case kernel::automatic: return "automatic";
  }
  return "?";
}

}  // namespace count_reflections_detail
