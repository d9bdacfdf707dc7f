// SPDX-License-Identifier: MIT
// Saturation at once: a call whose count passes INT64_MAX returns it after a
// few thousand exact tests, not after the run loop has counted past it.
//
// The bounds (step 8), the staircase that finds them (step 9) and the
// decision (step 10) are each stated beside their code below.
#ifndef COUNT_REFLECTIONS_SATURATION_H
#define COUNT_REFLECTIONS_SATURATION_H

#include <stdint.h>

#include "method/axes.h"
#include "method/closed_forms.h"
#include "policy.h"
#include "method/searches.h"

namespace count_reflections_detail {
namespace {  // internal linkage: see method/ellipsoid.h

// Points of the octahedron |X| + |Y| + |Z| <= n, for n >= 0.
constexpr wide octahedron_points(int64_t n) noexcept {
  return (2 * wide(n) + 1) * (2 * wide(n) * wide(n) + 2 * wide(n) + 3) / 3;
}

// The largest max_shell whose octahedron has at most INT64_MAX points: every
// call up to it fits, whatever the ellipsoid.
constexpr int64_t largest_shell_that_fits() noexcept {
  int64_t lo = 0, hi = int64_t{1} << 21;  // octahedron_points(2^21) > 2^63
  while (hi - lo > 1) {
    const int64_t mid = lo + (hi - lo) / 2;
    if (octahedron_points(mid) <= wide(INT64_MAX)) lo = mid;
    else hi = mid;
  }
  return lo;
}
constexpr int64_t shell_that_fits = largest_shell_that_fits();

// 64 * saturating_triples > INT64_MAX exactly when saturating_triples >= 2^57.
constexpr wide saturating_triples = wide(1) << 57;

// Step 8. Bounds from verified limits.  Take the axes in their roles (axes.h)
//    and the half-indices (i, j, k) along the row, run and column, with odd
//    magnitudes (2i + 1, 2j + 1, 2k + 1).  Call the triple passing when the
//    test passes at those magnitudes.  By step 1 (closed_forms.h) the
//    points of the octahedron that map to the triple are those whose three
//    coordinates each lie in {2h + 1, 2h + 2, -(2h + 1), -2h} for its h:
//    at most 64, all counted when the triple passes and none otherwise, with
//    magnitudes between 2h and 2h + 2; and distinct triples share no point.
//    So, with n_lo = floor((N - 6) / 2) and n_hi = floor(N / 2):
//    - lower: a passing triple with i + j + k <= n_lo has all 64 of its
//      points in the octahedron (their |X| + |Y| + |Z| <= 2(i + j + k) + 6
//      <= N), so the count is at least 64 times the number of such triples;
//    - upper: every counted point maps to a passing triple with
//      2(i + j + k) <= N, so the count is at most 64 times the number of
//      passing triples with i + j + k <= n_hi.
//    By step 5 (axes.h) a passing triple makes every triple with smaller or
//    equal half-indices pass, and a failing one every triple with larger or
//    equal ones.  So one exact test at a box's far corner (i_b, j_b, k)
//    proves the whole box [0, i_b] x [0, j_b] x [0, k], and one failing test
//    at (i_a, j_a, k + 1) bounds every triple from (i_a, j_a) on below
//    k + 1.  The bounds count the boxes' triples under the plane
//    i + j + k <= n_lo (or n_hi) in closed form (box_triples).

// Triples (i, j, k) >= 0 with i + j + k <= x: C(x + 3, 3); 0 when x < 0.
// For x < 2^32 - 3, so that (x + 1)(x + 2) fits in 64 bits; no 128-bit
// division.
inline wide simplex_triples(int64_t x) noexcept {
  if (x < 0) return 0;
  const uint64_t x1 = static_cast<uint64_t>(x) + 1, x2 = x1 + 1, x3 = x1 + 2;
  const uint64_t half = x1 * x2 / 2;  // one of x1, x2 is even
  return x3 % 3 == 0 ? wide(half) * wide(x3 / 3) : wide(half / 3) * wide(x3);  // 3 divides x1 * x2 or x3
}

// Triples with i in [i_lo, i_hi], j in [j_lo, j_hi], k in [0, k_hi] and
// i + j + k <= m (0 when a range is empty).  Shifted to start at 0, the box
// has sides b_i, b_j, b_k and the plane is i' + j' + k' <= M; by
// inclusion and exclusion over the sides a triple passes, the count is the
// sum over subsets S of the sides of (-1)^|S| simplex_triples(M - sum of
// b over S).  (Modular arithmetic: exact, since the true value is >= 0.)
inline wide box_triples(int64_t i_lo, int64_t i_hi, int64_t j_lo, int64_t j_hi, int64_t k_hi, int64_t m) noexcept {
  const int64_t M = m - i_lo - j_lo;
  if (i_hi < i_lo || j_hi < j_lo || k_hi < 0 || M < 0) return 0;
  const int64_t bi = i_hi - i_lo + 1, bj = j_hi - j_lo + 1, bk = k_hi + 1;
  return simplex_triples(M) - simplex_triples(M - bi) - simplex_triples(M - bj) - simplex_triples(M - bk) +
         simplex_triples(M - bi - bj) + simplex_triples(M - bi - bk) + simplex_triples(M - bj - bk) -
         simplex_triples(M - bi - bj - bk);
}

// Lower and upper bounds on the count, in triples (points / 64).
struct triple_bounds {
  wide lower, upper;
};

// The reaches along the roles' axes: the last half-index h whose triple
// (h, 0, 0), (0, h, 0) or (0, 0, h) passes, capped at n / 2.
struct role_reaches {
  int64_t row, run, column;
};

// Step 9. The staircase.  Rows r_0 = 0 < r_1 < ... < r_G = the row axis's
//    reach (rows past it hold no passing triple), about `resolution` of
//    them evenly spaced.  The rows (r_{t-1}, r_t] take their lower bound
//    from row r_t (the far row: every row before it passes wherever r_t
//    does), and the rows [r_t, r_{t+1}) their upper bound from row r_t (the
//    near row).
//    Within row r, a walk along the row's boundary finds exact points:
//    - by columns, where the boundary is flat: the limit f(j) (the largest
//      passing k of column j, found by a galloping search below the last
//      one) every s_j columns: f(j) >= f(j2) on the columns up to j2 (the
//      lower's box ends at j2) and f(j) <= f(j2) from j2 on (the upper's
//      box starts there);
//    - by levels, once the boundary falls by more than s_k in a step: the
//      last column J(k) passing at level k, every s_k levels: f >= k up to
//      J(k), and f <= k - 1 past it;
//    - and last J(0), past which the row is empty.
//    A search goes no higher than what can still count: the lower's plane
//    over its box's near corner, or the upper's over its far column,
//    whichever is higher (and no higher than the limit before it).  A
//    limit found there proves the lower's box whole under its plane, and
//    bounds the upper too, whose plane is no higher from that column on;
//    and the stops only fall along the row and from row to row, so no
//    later search is cut short by it.  Likewise the columns: row r is
//    walked as far as either plane reaches for its rows, n_hi - r for the
//    upper's and n_lo - r_{t-1} - 1 for the lower's.  The
//    steps s_j and s_k split the row's extent into about `resolution`
//    parts each, so a pass makes about 2 resolution^2 searches; the lower
//    bound misses a thin shell along the boundary, whose share of the count
//    falls as 1 / resolution.

// One pass of step 9 at this resolution (>= 1), for n >= 6 and the point
// (1, 1, 1) inside.  Stops after the row where the lower bound reaches
// `enough` (then the upper bound is incomplete).
template <bool z_is_row>
triple_bounds bounds_at(int64_t n, const search_axes& axes, const role_reaches& reach, int64_t resolution,
                        wide enough) noexcept {
  policy::check(n >= 6, "bounds for n >= 6");
  policy::check(resolution >= 1, "bounds at a resolution of at least 1");
  policy::did(work::passes);
  const int64_t n_lo = (n - 6) / 2, n_hi = n / 2;
  triple_bounds bounds{0, 0};
  const int64_t step = reach.row > resolution ? (reach.row + resolution - 1) / resolution : 1;
  int64_t k0_bound = reach.column;  // f(r, 0) <= k0_bound in every row from here on
  int64_t j0_bound = reach.run;     // past it, columns are empty (or above the upper plane)
  int64_t lower_first = 0;          // the first row whose lower bound row r gives
  for (int64_t r = 0;;) {
    const int64_t next = r == reach.row ? r + 1 : min64(r + step, reach.row);
    const row_tests<z_is_row> row{axes, axis_term(axes.row2, odd_magnitude(r))};
    // The lower bound's columns up to lower_j are placed; the upper's
    // columns from upper_j on are bounded by upper_k.
    int64_t lower_j = -1, upper_j = 0, upper_k = -1;
    auto place_lower = [&](int64_t j, int64_t k) {  // row r passes at (j, k)
      bounds.lower += box_triples(lower_first, r, lower_j + 1, j, k, n_lo);
      lower_j = j;
    };
    auto place_upper = [&](int64_t j, int64_t k) {  // row r fails above k from column j on
      bounds.upper += box_triples(r, next - 1, upper_j, j - 1, upper_k, n_hi);
      upper_j = j;
      upper_k = k;
    };
    // Columns past reach_j hold no triple under either plane for these
    // rows: past n_hi - r for the upper's, past n_lo - lower_first for the
    // lower's (row r is tested there for the rows before it).
    const int64_t reach_j = n_hi - r > n_lo - lower_first ? n_hi - r : n_lo - lower_first;
    const int64_t j_bound = min64(j0_bound, reach_j);
    int64_t j_last = j_bound;  // the row's last non-empty column is at most this

    // Column 0: its limit, exact below the stop.
    const double t_run0 = row.run_term(0);
    const int64_t hi0 = min64(k0_bound, reach_j);
    policy::did(work::pass_searches);
    int64_t k_walk = gallop_down(-1, hi0, [&](int64_t k) { return row.inside(t_run0, row.column_term(k)); });
    policy::check(k_walk >= 0, "a row within the reach passes at its column 0");
    k0_bound = k_walk;
    place_lower(0, k_walk);
    place_upper(0, k_walk);

    const int64_t s_j = j_bound / resolution > 1 ? j_bound / resolution : 1;
    const int64_t s_k = k_walk / resolution > 1 ? k_walk / resolution : 1;
    int64_t j_walk = 0;
    bool by_levels = false;
    while (true) {
      if (!by_levels) {
        const int64_t j2 = j_walk + s_j;
        if (j2 > j_bound) break;
        const int64_t lower_stop = n_lo - lower_first - (j_walk + 1), upper_stop = n_hi - r - j2;
        const int64_t hi = min64(k_walk, lower_stop > upper_stop ? lower_stop : upper_stop);  // >= 0
        const double t_run = row.run_term(j2);
        policy::did(work::pass_searches);
        const int64_t k2 = gallop_down(-1, hi, [&](int64_t k) { return row.inside(t_run, row.column_term(k)); });
        if (k2 < 0) {  // column j2 is empty, and so is every later one
          j_last = j2 - 1;
          break;
        }
        const int64_t k_walk_before = k_walk;
        place_lower(j2, k2);
        place_upper(j2, k2);
        j_walk = j2;
        k_walk = k2;
        // Steep: levels from here on.  Column j_walk fails at k_walk + 1, so
        // the levels step down from k_walk + 1 (the first of them is k_walk
        // itself when s_k is 1).
        if (k2 < hi && k_walk_before - k2 > s_k) {
          by_levels = true;
          k_walk = k2 + 1;
        }
      } else {
        const int64_t k2 = k_walk - s_k;
        if (k2 <= 0) break;
        // Past reach_j - k2 neither plane is above k2: the upper's "fails
        // at k2" holds there without a test.
        const int64_t hi = min64(j_bound, reach_j - k2) > j_walk ? min64(j_bound, reach_j - k2) : j_walk;
        const double t_column = row.column_term(k2);
        policy::did(work::pass_searches);
        const int64_t J2 = gallop_up(j_walk, hi, [&](int64_t j) { return row.inside(row.run_term(j), t_column); });
        place_lower(J2, k2);
        place_upper(J2 + 1, k2 - 1);
        j_walk = J2;
        k_walk = k2;
      }
    }
    // The row's end: J(0), the last column passing at level 0 (column j_walk
    // passes at k_walk >= 0).
    const double t_column0 = row.column_term(0);
    policy::did(work::pass_searches);
    const int64_t J0 =
        gallop_up(j_walk, j_last > j_walk ? j_last : j_walk,
                  [&](int64_t j) { return row.inside(row.run_term(j), t_column0); });
    place_lower(J0, 0);
    place_upper(J0 + 1, -1);
    if (bounds.lower >= enough) return bounds;  // row by row: a row is some 2 resolution searches
    j0_bound = J0;
    if (r == reach.row) return bounds;
    lower_first = r + 1;
    r = next;
  }
}

// Step 10. Deciding.  Saturation needs 64 * lower > INT64_MAX, that is
//    lower >= 2^57 triples; the count fits when upper < 2^57.  The passes
//    double the resolution until one of them decides, and stop at a budget:
//    the run loop then counts, saturating exactly as before.  The bounds
//    only decide where the count goes; the count itself never depends on
//    them.  Before any of this, a call whose octahedron has at most
//    INT64_MAX points, or whose box of reaches holds at most 2^57 - 1
//    triples, cannot saturate and takes none of these steps.

// The first pass's resolution, and the last: each pass doubles it.  A pass
// at resolution p misses about 1.13 / p of the count in its lower bound, so
// it decides a count from a margin past INT64_MAX that depends on p alone
// (measured on a sphere and three ellipsoids, alike to 4 digits): 51.6%,
// 17.2%, 7.7%, 3.7%, 1.8% and 0.90% for p = 4 to 128.  So saturation is
// decided at once from 0.90% past INT64_MAX, and the library promises it
// from 1% (tests/cost/instruction_budgets.txt pins a sphere and an
// ellipsoid 1% past, which only the pass at 128 decides).  The passes up to
// 128 (about 2 p^2 searches each) cost about 22 M instructions where they
// decide nothing (bench/bound_cost on the sphere of radius 1.3e6 at
// max_shell 2,600,000, 0.2% short of INT64_MAX), against minutes for the
// count itself.
constexpr int64_t first_resolution = 4;
constexpr int64_t last_resolution = 128;

// What the passes found: saturated, or the bounds of the last pass (in
// points, which the test-only build checks against the count).
struct saturation_verdict {
  bool saturated;
  wide lower, upper;
};

// Whether the box of the three reaches holds 2^57 triples or more, so that
// at 64 points a triple the count may pass INT64_MAX (step 10).
inline bool box_may_saturate(int64_t reach_a, int64_t reach_b, int64_t reach_c) noexcept {
  return wide(reach_a + 1) * wide(reach_b + 1) * wide(reach_c + 1) >= saturating_triples;
}

// Steps 9 and 10: passes of doubling resolution until one decides.
template <bool z_is_row>
saturation_verdict saturation(int64_t n, const search_axes& axes, const role_reaches& reach) noexcept {
  const work before = policy::testing_as(work::pass_tests);
  triple_bounds bounds{0, ~wide(0)};
  bool saturated = false;
  for (int64_t resolution = first_resolution; resolution <= last_resolution; resolution *= 2) {
    bounds = bounds_at<z_is_row>(n, axes, reach, resolution, saturating_triples);
    saturated = bounds.lower >= saturating_triples;
    if (saturated || bounds.upper < saturating_triples) break;
  }
  policy::testing_as(before);
  return {saturated, 64 * bounds.lower, 64 * bounds.upper};
}

}  // namespace
}  // namespace count_reflections_detail

#endif
