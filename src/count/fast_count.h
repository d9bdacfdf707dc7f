// SPDX-License-Identifier: MIT
// The fast count: the axes' roles and whether the kernels take part.
//
// Step 19. The whole count.  It equals the eight-pass count: the roles only
//    relabel the axes (step 5, axes.h), the scaling keeps every verdict
//    (step 7), the run loop counts each row exactly (steps 1 to 6 and 17),
//    or half the pairs and their mirror where it holds (step 18),
//    with the kernels' stretches (steps 11 to 16) or without, and the gates
//    only choose among these and the saturation bounds (steps 8 to 10),
//    none of which changes a count.
#ifndef COUNT_REFLECTIONS_FAST_COUNT_H
#define COUNT_REFLECTIONS_FAST_COUNT_H

#include <stdint.h>

#include "kernel/choice.h"
#include "method/axes.h"
#include "method/closed_forms.h"
#include "method/ellipsoid.h"
#include "method/normal_range.h"
#include "policy.h"
#include "count/run_loop.h"
#include "method/saturation.h"
#include "method/searches.h"

namespace count_reflections_detail {
namespace {  // internal linkage: see method/ellipsoid.h

// The kernels estimate with 0.25 / w and (T - A) / w for the weights w along
// the run and the column, so they take only weights that are non-zero (with
// a zero weight along the run a row is one run, and along the column every
// column is full) and at most 2^1020: then 0.25 / w >= 2^-1022 is a normal
// double.  (A larger or infinite weight lets at most the first magnitudes
// pass, which the run loop's searches serve as well; NaN fails both
// comparisons.)
constexpr double largest_estimated_weight = 0x1p1020;

// Whether a call whose axes have these roles, and whose ellipsoid reaches
// these half-indices along them, runs the loop with the kernels.  Not when
// the policy says none, nor for weights the estimates cannot use, nor when
// the call is too small for any stretch to pay (policy.h), nor when the
// point with every odd magnitude at its largest passes: then every point
// does (step 5), and every column is full.
template <class Inside>
inline bool kernels_serve(const search_axes& axes, int64_t row_reach, int64_t run_reach, int64_t column_reach,
                          Inside&& corner_inside) noexcept {
  return run_reach + column_reach >= policy::crossover() &&
         (row_reach + 1) * (run_reach + 1) >= policy::call_size() && policy::choice() != kernel::run_loop_alone &&
         axes.run2 > 0.0 && axes.column2 > 0.0 && axes.run2 < largest_estimated_weight &&
         axes.column2 < largest_estimated_weight && !corner_inside();
}


template <bool z_is_row, bool mirrored>
inline int64_t count_along(int64_t n, const search_axes& axes, [[maybe_unused]] bool kernels) noexcept {
  if constexpr (kernels_here::any) {
    return kernels ? count_by_runs<z_is_row, true, mirrored>(n, axes) : count_by_runs<z_is_row, false, mirrored>(n, axes);
  } else {
    return count_by_runs<z_is_row, false, mirrored>(n, axes);  // no lane set here: the run loop alone
  }
}

// Whether a call may pass INT64_MAX: its octahedron must hold more points,
// and so must the box of its reaches at 64 points a triple (saturation.h,
// step 10).  Such a box holds 2^57 triples or more with every side at most
// 2^30, so any two of its sides make at least 2^27 (and sum to more than
// 2^13): the first two conditions hold for every such call.  They are the
// kernels' gate's own first two with the product's knobs, so the calls they
// stop (the small ones) take no step more than before but a compare.
inline bool may_saturate(int64_t n, int64_t row_reach, int64_t run_reach, int64_t column_reach) noexcept {
  return run_reach + column_reach >= product_policy::crossover() &&
         (row_reach + 1) * (run_reach + 1) >= product_policy::call_size() && n > shell_that_fits &&
         box_may_saturate(row_reach, run_reach, column_reach);
}

// Out of line, with the ellipsoid in registers and only a verdict coming
// back, so that the calls that never come here run as they did: saturated
// at once if every point passes (then the octahedron alone holds more than
// INT64_MAX), or if the bounds prove it.
template <bool z_is_row>
__attribute__((noinline)) bool saturates_at_once(int64_t n, double row2, double run2, double column2,
                                                 double threshold, int64_t row_reach, int64_t run_reach,
                                                 int64_t column_reach) noexcept {
  const search_axes axes{row2, run2, column2, threshold};
  const row_tests<z_is_row> corner{axes, axis_term(row2, odd_magnitude(n / 2))};
  if (corner.inside(corner.run_term(n / 2), corner.column_term(n / 2))) return true;
  return saturation<z_is_row>(n, axes, {row_reach, run_reach, column_reach}).saturated;
}

// The count in these roles: INT64_MAX at once where the bounds prove it,
// else the run loop, with the kernels where they serve, over every pair or
// (`mirror`) over half of them (step 18, count/run_loop.h).  The test-only
// build checks that the bounds of a call that may saturate hold its count.
template <bool z_is_row, bool mirror, class Inside>
inline int64_t count_in_roles(int64_t n, const search_axes& axes, int64_t row_reach, int64_t run_reach,
                              int64_t column_reach, Inside&& corner_inside) noexcept {
  const bool may_pass_max = may_saturate(n, row_reach, run_reach, column_reach);
  if (may_pass_max && saturates_at_once<z_is_row>(n, axes.row2, axes.run2, axes.column2, axes.threshold, row_reach,
                                         run_reach, column_reach))
    return INT64_MAX;
  const int64_t count =
      count_along<z_is_row, mirror>(n, axes, kernels_serve(axes, row_reach, run_reach, column_reach, corner_inside));
  if constexpr (policy::checks) {
    if (may_pass_max) {
      policy::testing_as(work::kinds);  // the check's own passes are not the call's work
      const saturation_verdict bounds = saturation<z_is_row>(n, axes, {row_reach, run_reach, column_reach});
      policy::check(bounds.lower <= wide(count), "the lower bound holds below the count");
      policy::check(wide(count) <= bounds.upper, "the upper bound holds above the count");
    }
  }
  return count;
}

// Rows along the axis the ellipsoid reaches least far, x first on ties:
// fewest rows, so that an ellipsoid unbounded along one axis (a zero
// weight) costs a few rows rather than max_shell / 2 of them.  Mirrored
// (`mirror`: equal squared weights along x and y, so that reach_x is
// reach_y), the rows go along x where they save more units than their rows
// cost (policy.h), else along z.  Needs n >= 0 and the point (1, 1, 1)
// inside.
template <bool mirror>
inline int64_t count_inside(int64_t n, const ellipsoid& shape) noexcept {
  auto inside = [&](int64_t i, int64_t j, int64_t k) {
    policy::did(work::entry_tests);
    return strictly_inside(shape, odd_magnitude(i), odd_magnitude(j), odd_magnitude(k));
  };
  const int64_t reach_x = gallop_up(0, n / 2, [&](int64_t h) { return inside(h, 0, 0); });
  const int64_t reach_y = gallop_up(0, n / 2, [&](int64_t h) { return inside(0, h, 0); });
  const int64_t reach_z = gallop_up(0, n / 2, [&](int64_t h) { return inside(0, 0, h); });
  auto corner_inside = [&] { return inside(n / 2, n / 2, n / 2); };
  if (reach_z < reach_x && reach_z < reach_y &&
      !(mirror && wide(reach_z) * wide(reach_z) > wide(policy::mirror_rows_along_x()) * wide(reach_x - reach_z)))
    return count_in_roles<true, mirror>(n, search_axes{shape.sz2, shape.sx2, shape.sy2, shape.threshold},
                                        reach_z, reach_x, reach_y, corner_inside);
  if (reach_y < reach_x)  // never mirrored: then reach_y is reach_x
    return count_in_roles<false, false>(n, search_axes{shape.sy2, shape.sx2, shape.sz2, shape.threshold},
                                        reach_y, reach_x, reach_z, corner_inside);
  return count_in_roles<false, mirror>(n, search_axes{shape.sx2, shape.sy2, shape.sz2, shape.threshold},
                                       reach_x, reach_y, reach_z, corner_inside);
}

// The mirrored count of the rows, out of line.
__attribute__((noinline)) int64_t count_mirrored_rows(int64_t n, double sx2, double sy2, double sz2,
                                                      double threshold) noexcept {
  return count_inside<true>(n, ellipsoid{sx2, sy2, sz2, threshold});
}

// The mirrored count (step 18), out of line, so that the calls without the
// mirror run as they did (the ellipsoid passed in registers: nothing of the
// caller's escapes to memory).  Where the corner passes, so does every
// point (step 5): the count is the octahedron's, saturated, with no row to
// take (and none of the rows' registers to save).
__attribute__((noinline)) int64_t count_mirrored(int64_t n, double sx2, double sy2, double sz2,
                                                 double threshold) noexcept {
  const double corner = odd_magnitude(n / 2);
  policy::did(work::entry_tests);
  if (strictly_inside(ellipsoid{sx2, sy2, sz2, threshold}, corner, corner, corner)) {
    const wide points = octahedron_points(n);
    return points > wide(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(points);
  }
  return count_mirrored_rows(n, sx2, sy2, sz2, threshold);
}

// The smallest call worth scaling into the normal range: below it, the
// check costs more than the assists it could save.
constexpr int32_t rescaled_from = 64;

inline int64_t fast_count(int32_t max_shell, const ellipsoid& shape) noexcept {
  if (max_shell < 0) return 0;
  if (!strictly_inside(shape, 1.0, 1.0, 1.0)) return 0;  // nothing passes (this covers every NaN)
  // The scaling changes no verdict (normal_range.h), and the mirror no
  // count (step 18), only the speed of a large call.
  const ellipsoid scaled = policy::rescales() && max_shell >= rescaled_from ? in_normal_range(shape) : shape;
  if (policy::mirrors() && max_shell >= policy::mirrored_from() && scaled.sx2 == scaled.sy2)
    return count_mirrored(max_shell, scaled.sx2, scaled.sy2, scaled.sz2, scaled.threshold);
  return count_inside<false>(max_shell, scaled);
}

}  // namespace
}  // namespace count_reflections_detail

#endif
