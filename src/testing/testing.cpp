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

#include "count_reflections.h"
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

// The header's kinds are the policy's, one for one.
static_assert(static_cast<int>(work::kinds) == COUNT_REFLECTIONS_WORK_KINDS, "the work's kinds, as many");
static_assert(static_cast<int>(work::entry_tests) == COUNT_REFLECTIONS_WORK_ENTRY_TESTS &&
                  static_cast<int>(work::passes) == COUNT_REFLECTIONS_WORK_PASSES &&
                  static_cast<int>(work::pass_searches) == COUNT_REFLECTIONS_WORK_PASS_SEARCHES &&
                  static_cast<int>(work::pass_tests) == COUNT_REFLECTIONS_WORK_PASS_TESTS &&
                  static_cast<int>(work::rows) == COUNT_REFLECTIONS_WORK_ROWS &&
                  static_cast<int>(work::loop_searches) == COUNT_REFLECTIONS_WORK_LOOP_SEARCHES &&
                  static_cast<int>(work::loop_tests) == COUNT_REFLECTIONS_WORK_LOOP_TESTS &&
                  static_cast<int>(work::runs) == COUNT_REFLECTIONS_WORK_RUNS &&
                  static_cast<int>(work::stretches) == COUNT_REFLECTIONS_WORK_STRETCHES &&
                  static_cast<int>(work::units) == COUNT_REFLECTIONS_WORK_UNITS &&
                  static_cast<int>(work::unit_tests) == COUNT_REFLECTIONS_WORK_UNIT_TESTS &&
                  static_cast<int>(work::slow_lanes) == COUNT_REFLECTIONS_WORK_SLOW_LANES &&
                  static_cast<int>(work::fallbacks) == COUNT_REFLECTIONS_WORK_FALLBACKS &&
                  static_cast<int>(work::fallback_tests) == COUNT_REFLECTIONS_WORK_FALLBACK_TESTS,
              "the work's kinds, in one order");

const char* work_name(work kind) noexcept {
  static const char* const names[] = {"entry tests", "passes",     "pass searches", "pass tests",
                                      "rows",        "loop searches", "loop tests", "runs",
                                      "stretches",   "units",      "unit tests",    "slow lanes",
                                      "fallbacks",   "fallback tests"};
  static_assert(sizeof names / sizeof names[0] == static_cast<size_t>(work::kinds), "a name a kind");
  const int k = static_cast<int>(kind);
  return k >= 0 && k < static_cast<int>(work::kinds) ? names[k] : "?";
}

bool shapes_work_as_shipped(const testing_method& how) noexcept {
  // The knobs that decide how many stretches a row has and how its
  // staircase rounds: with others, only the counting arguments' bounds hold.
  // (The rest only move the work between lane sets or the run loop: any
  // kernel forced, or none; into the fallbacks: a skew, at most one a unit;
  // or add steps no kind counts.)
  return how.crossover == product_policy::crossover() && how.shortest_stretch == product_policy::shortest_stretch() &&
         how.call_size == product_policy::call_size() && how.rescales == product_policy::rescales();
}

void check_work_items(const uint64_t (&done)[static_cast<int>(work::kinds)], int32_t max_shell, double scale_x,
                      double scale_y, double scale_z, double radius, double radius_scale,
                      const testing_method& how) noexcept {
  double bound[COUNT_REFLECTIONS_WORK_KINDS];
  count_reflections_work_items_as(max_shell, scale_x, scale_y, scale_z, radius, radius_scale,
                                  shapes_work_as_shipped(how) ? 1 : 0,
                                  how.mirrors ? static_cast<double>(how.mirrored_from) : 1e300,
                                  static_cast<double>(how.mirror_rows_along_x), bound);
  for (int k = 0; k < static_cast<int>(work::kinds); ++k)
    if (static_cast<double>(done[k]) > bound[k]) {
      fprintf(stderr, "count_reflections_shoebox_test(%d, %a, %a, %a, %a, %a): %llu %s, above the bound %.17g\n",
              max_shell, scale_x, scale_y, scale_z, radius, radius_scale, static_cast<unsigned long long>(done[k]),
              work_name(static_cast<work>(k)), bound[k]);
      invariant_broken("the work of a kind within its bound (count_reflections_work_items)");
    }
}

int64_t count_with(const testing_method& how, int32_t max_shell, double scale_x, double scale_y,
                   double scale_z, double radius, double radius_scale) noexcept {
  // A kernel forced must be one of this architecture's (elsewhere the call
  // would silently run another).
  if (how.choice != kernel::run_loop_alone && how.choice != kernel::automatic &&
      !kernels_here::has(how.choice))
    invariant_broken("a kernel is forced that this architecture does not have");
  // The call's work by kind, counted here whatever the test asks for, and
  // checked against the header's bounds for the knobs it ran with (where
  // they are not the shipped library's, the counting arguments' bounds
  // alone); then added to the test's own counters.
  uint64_t done[static_cast<int>(work::kinds)] = {};
  knobs = how;
  knobs.work_done = done;
  const fp_control caller = enter_ieee_default(scale_x, scale_y, scale_z, radius, radius_scale);
  const int64_t count = fast_count(max_shell, make_ellipsoid(scale_x, scale_y, scale_z, radius, radius_scale));
  knobs = testing_method{};
  const int64_t given_back = leave_to_caller(caller, count);
  if (how.tests_as == work::entry_tests)  // counted from the call's start
    check_work_items(done, max_shell, scale_x, scale_y, scale_z, radius, radius_scale, how);
  if (how.work_done != nullptr)
    for (int k = 0; k < static_cast<int>(work::kinds); ++k) how.work_done[k] += done[k];
  return given_back;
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
