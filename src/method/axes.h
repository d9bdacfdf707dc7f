// SPDX-License-Identifier: MIT
// The axes in the roles the search gives them, and why the test is monotone
// along each of them.
//
// Step 5. Monotonicity.  Under round to nearest, (w2 * u) * u rounds the
//    same for u and -u, so the ellipsoid sum S depends only on the odd
//    magnitudes (a, b, c); every rounding is monotone, w2 >= 0 (it is a
//    square) or NaN, and all terms are >= 0, so S never decreases when a, b
//    or c grows.  (NaN in S or T fails every test alike.)  The entry point
//    makes round to nearest, without flushing, the environment of every
//    call, whatever the caller's.  Hence for each (a, b) the passing c form
//    a prefix 1, 3, ..., limit(a, b), and limit(a, b) never grows with a or
//    b.
//
// The three axes enter the octahedron, the odd mapping and steps 1 and 2
// (closed_forms.h) alike, so any of them may play the part of the row (a),
// the run within a row (b) or the column summed in closed form (c).  The
// search takes its rows along the axis the ellipsoid reaches least far.
//
// Letters, here and in the code: a = 2i + 1, b = 2j + 1 and c = 2k + 1 are
// odd magnitudes along the row, run and column axes, with half-indices i, j
// and k; K = N - a - b is the height of the pair (a, b), M = K - ex - ey the
// height of one column, and limit(a, b) the largest passing c (k its
// half-index in the search).
#ifndef COUNT_REFLECTIONS_AXES_H
#define COUNT_REFLECTIONS_AXES_H

#include <stdint.h>

#include "method/closed_forms.h"
#include "method/ellipsoid.h"
#include "policy.h"

namespace count_reflections_detail {

// The squared weights in their roles.  The roles relabel the axes; the test
// keeps the definition's order: with the z axis as the row, run and column
// are x and y; otherwise the row and the run are x and y in some order
// (their sum is commutative) and the column is z.
struct search_axes {
  double row2, run2, column2;
  double threshold;
};

namespace {  // internal linkage: see method/ellipsoid.h

// The ellipsoid sum from the terms of the three roles, in the definition's
// order (sum_in_order's x, y, z).  For doubles and for lanes.
template <bool z_is_row, class V>
inline V sum_by_roles(V t_row, V t_run, V t_column) noexcept {
  if (z_is_row) return sum_in_order(t_run, t_column, t_row);  // run = x, column = y
  return sum_in_order(t_row, t_run, t_column);                // row, run = x, y; column = z
}

template <bool z_is_row>
inline bool passes(double threshold, double t_row, double t_run, double t_column) noexcept {
  return threshold > sum_by_roles<z_is_row>(t_row, t_run, t_column);
}

// The exact test within one row: the row's term fixed, the run's and the
// column's from their half-indices (a search holds one of them fixed).
// Every test is counted (policy.h).  (The run loop writes the same three as
// lambdas of its own: this struct in their place costs its smallest calls
// an instruction more, measured.)
template <bool z_is_row>
struct row_tests {
  const search_axes& axes;
  double t_row;

  bool inside(double t_run, double t_column) const noexcept {
    policy::tested(1);
    return passes<z_is_row>(axes.threshold, t_row, t_run, t_column);
  }
  double run_term(int64_t j) const noexcept { return axis_term(axes.run2, odd_magnitude(j)); }
  double column_term(int64_t k) const noexcept { return axis_term(axes.column2, odd_magnitude(k)); }
};

}  // namespace
}  // namespace count_reflections_detail

#endif
