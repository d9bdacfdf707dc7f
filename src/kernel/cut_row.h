// SPDX-License-Identifier: MIT
// The cut stretch: where the ellipsoid, not the octahedron, ends the columns
// of a row.  Its proof, the row as the kernels see it, what a stretch
// returns, and the scalar steps every kernel shares: the exact test of one
// (column, level), the exact fallbacks and the split.
//
// Step 11. A cut column.  Within a row (fixed a = 2i + 1), call a column j
//    "cut" when its limit k = limit(j) (as a half-index, capped) satisfies
//    k <= m - j - 3, where m - j is the cap's half-index: then every height
//    M = K - 2 .. K + 2 of step 1 (closed_forms.h) is above c + 1, each
//    column(M, c) is 2c + 2, and the column adds
//    (1 + 4 + 6 + 4 + 1) * (2c + 2) = 64 (k + 1) points.  (An empty column,
//    k = -1, adds 0, which is 64 (k + 1) too.  Why the heights are all
//    above c + 1: k <= m - j - 3 and 2m <= N - 2i give
//    c + 1 = 2k + 2 <= N - 2i - 2j - 4 = K - 2.)
//
// Step 12. By levels or by columns.  So a stretch of cut columns adds 64
//    times the sum of (k + 1), the number of lattice points (j, k) with
//    k >= 0 under the row's staircase, and that sum can be taken two ways:
//    - by columns, on the steep side of the boundary (where limit(j) falls
//      by more than one level a column): one limit per column;
//    - by levels, on the flat side: for each level k the last column J(k)
//      that passes at k; the columns (J(k + 1), J(k)] have limit exactly k
//      (they pass at k and, being past J(k + 1), fail at k + 1), so the
//      levels add up to the sum over those columns of (k + 1), the same sum
//      transposed.
//    The stretch starts at a cut column j0 whose limit k0 is known, takes
//    the levels k0, k0 - 1, ... down to a split level near the boundary's
//    slope -1 (where a level and a column cover the same ground), then the
//    columns after J(split) one by one.  The split only decides how fast:
//    any split in [0, k0] gives the same sum.
//
// Step 13. A unit proves itself or falls back.  Each limit and each J(k) is
//    one unit of work: an estimate from the continuous boundary, a square
//    root of (T - (A + B)) / w, clamped to the unit's known range, then the
//    exact test at the estimate and one step past it.  Passing at the
//    estimate and failing one step past proves it (step 5, axes.h: the
//    passing values form a prefix); so does a bound already known (the
//    range's ends are proved).  Any other outcome falls back to an exact
//    galloping search from the estimate (step 6).  So the count never
//    depends on the estimate, whose own rounding, NaN or overflow only costs
//    time.
//
// Step 14. The stretch's ends.  A unit whose result is not a cut column (the
//    run of a level, or a column, reaches the near-cap band k > m - j - 3)
//    ends the stretch; the run loop takes over from the first column not
//    yet placed, with a proved bound on its limit, and keeps its own closed
//    forms for the near-cap and full columns.  And the row's end: j_end is
//    where the run loop's row ends, the octahedron's last column
//    (n - 2i) / 2, or the previous row's last non-empty column (step 5: no
//    later row reaches further), or in a mirrored row its diagonal (step
//    18, count/run_loop.h).  Every column past j_end fails at every level
//    from lowest_split up (at every level, with lowest_split 0, but for the
//    diagonal), a stretch starts at a level of at least lowest_split, and
//    its levels go no lower, so a guess past j_end fails its test and goes
//    to the fallback, and no J(k) or limit is ever placed past it.  (The
//    columns below the split stop at j_end themselves.)  Levels that reach
//    a lowest split above 0 hand the row back at the column after
//    J(lowest_split), with its limit below lowest_split.
//
// The lanes' verdicts are the scalar ones (step 15, cut_stretch.h).
#ifndef COUNT_REFLECTIONS_CUT_ROW_H
#define COUNT_REFLECTIONS_CUT_ROW_H

#include <stdint.h>

#include "method/axes.h"
#include "method/closed_forms.h"
#include "method/ellipsoid.h"
#include "policy.h"
#include "method/searches.h"
#include "platform/architecture.h"  // square_root

namespace count_reflections_detail {

// One row as the kernels see it.  (Plain data: it crosses from the run loop
// to the kernels' translation units.)
struct cut_row {
  double t_row;      // the row's axis term
  double threshold;
  double boundary;   // estimates only: the threshold, or DBL_MAX for an infinite one
  double run2;       // weight along j
  double column2;    // weight along k
  int64_t m;         // the cap of column j has half-index m - j
  int64_t j_end;     // columns past j_end fail at every level from lowest_split up
  int64_t lowest_split;  // the lowest split level: 0, or one above a mirrored row's diagonal
};

// What a stretch did.  The columns before next_j are placed, and add
// 64 * columns points; the run loop goes on from next_j, whose limit is at
// most k_upper, unless row_done says that no column from next_j on is
// non-empty.
struct stretch {
  uint64_t columns;  // the sum of (k + 1) over the columns placed
  int64_t units;     // levels and columns estimated
  int64_t next_j;    // the first column not placed
  int64_t k_upper;   // a proved bound on that column's limit (if !row_done)
  bool row_done;
};

namespace {  // internal linkage: see method/ellipsoid.h

// Where the estimates put the boundary.  With an infinite threshold a point
// passes exactly when its sum does not overflow, so the boundary is where S
// reaches the overflow threshold, about DBL_MAX; estimating against infinity
// would put every estimate at infinity, and every unit would fall back to a
// galloping search.
inline double estimated_boundary(double threshold) noexcept {
  return threshold <= 1.7976931348623157e308 ? threshold : 1.7976931348623157e308;  // NaN: DBL_MAX, unused
}

// The exact test at column j, level k of the row.
template <bool z_is_row>
inline bool cut_row_inside(const cut_row& row, int64_t j, int64_t k) noexcept {
  policy::tested(1);
  return passes<z_is_row>(row.threshold, row.t_row, axis_term(row.run2, odd_magnitude(j)),
                          axis_term(row.column2, odd_magnitude(k)));
}

// The exact fallbacks of step 13.  The exact J(k) in [lo, hi], given that
// column lo passes at level k and every column past hi is out of the cut
// stretch, after an estimate J that did not prove itself: it fails at J (so
// J > lo), or passes at J and at J + 1 (so J < hi), or lies at or below lo.
template <bool z_is_row>
int64_t exact_level(const cut_row& row, int64_t k, int64_t lo, int64_t hi, int64_t J, bool passes_at) noexcept {
  auto inside = [&](int64_t j) { return cut_row_inside<z_is_row>(row, j, k); };
  policy::did(work::fallbacks);
  const work before = policy::testing_as(work::fallback_tests);
  const int64_t found = J <= lo ? gallop_up(lo, hi, inside) : !passes_at ? gallop_down(lo, J - 1, inside)
                                                                          : gallop_up(J + 1, hi, inside);
  policy::testing_as(before);
  return found;
}

// The exact limit of column j in [-1, hi] (-1: empty), after an estimate k
// that did not prove itself: it fails at k (so k >= 0), or passes at k and at
// k + 1 (so k < hi), or lies above hi.
template <bool z_is_row>
int64_t exact_column(const cut_row& row, int64_t j, int64_t hi, int64_t k, bool passes_at) noexcept {
  auto inside = [&](int64_t kk) { return cut_row_inside<z_is_row>(row, j, kk); };
  policy::did(work::fallbacks);
  const work before = policy::testing_as(work::fallback_tests);
  const int64_t found = k > hi ? gallop_down(-1, hi, inside) : !passes_at ? gallop_down(-1, k - 1, inside)
                                                                          : gallop_up(k + 1, hi, inside);
  policy::testing_as(before);
  return found;
}

// The level where the boundary w_b b^2 + w_c c^2 = T - A has slope -1
// (w_b b = w_c c), clamped to [0, k0].  An estimate: it only splits the
// work between levels and columns.
inline int64_t split_level(const cut_row& row, int64_t k0) noexcept {
  const double room = row.boundary - row.t_row;
  const double c = square_root(room / (row.column2 * (1.0 + row.column2 / row.run2)));
  const double k = (c - 1.0) * 0.5;
  if (!(k > 0.0)) return 0;  // also NaN
  return k < static_cast<double>(k0) ? static_cast<int64_t>(k) : k0;
}

}  // namespace
}  // namespace count_reflections_detail

#endif
