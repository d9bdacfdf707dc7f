// SPDX-License-Identifier: MIT
// The closed forms of the fast count: the regrouping of the eight passes by
// odd magnitudes, the points of one column, and the points of a run of
// columns with one limit.
//
// Step 1. Regrouping.  The pass that takes up a point maps each coordinate
//    U to u = 2*ceil(U/2) - 1, and every odd u has exactly the two preimages
//    u and u + 1.  So the odd magnitude a = |u| (a = 2i + 1) comes from the
//    four values U in {a, a + 1, -a, 1 - a}, whose magnitudes are a, a + 1,
//    a and a - 1.  Summing over the x and y preimages of (a, b), the column
//    that remains for Z has height M = K - ex - ey, with K = N - a - b and
//    ex, ey in {-1, 0, 0, +1}: M = K+2, K+1, K, K-1, K-2 with multiplicities
//    1, 4, 6, 4, 1.
//
// So the count is the sum over odd (a, b) of
//    sum over e of weight(e) * column(N - a - b - e, limit(a, b)),
// with column() the points of one column (step 2), limit(a, b) the largest
// passing odd c (ellipsoid.h's test, monotone: step 5, axes.h), and limit
// only matters up to the cap (step 4), where the column is full.
//
// Counts are summed in 128 bits, which cannot overflow (the octahedron has
// fewer than 2^95 points).
#ifndef COUNT_REFLECTIONS_CLOSED_FORMS_H
#define COUNT_REFLECTIONS_CLOSED_FORMS_H

#include <stdint.h>

#include "policy.h"

namespace count_reflections_detail {
namespace {  // internal linkage: see method/ellipsoid.h

using wide = unsigned __int128;

// The odd magnitude 2h + 1 of the half-index h as a double; exact for
// 0 <= h < 2^31, as every half-index of a call is.
inline double odd_magnitude(int64_t h) noexcept { return static_cast<double>(2 * h + 1); }

inline int64_t min64(int64_t a, int64_t b) noexcept { return a < b ? a : b; }

// Sum of min(M, m) for M = 0..n, for m >= 0; 0 when n < 0.
inline wide sum_of_min(int64_t n, int64_t m) noexcept {
  if (n < 0) return 0;
  if (n <= m) return wide(n) * wide(n + 1) / 2;
  return wide(m) * wide(m + 1) / 2 + wide(n - m) * wide(m);
}

// Step 2. One column.  The Z in [-M, M] whose odd image has magnitude <= c
//    (c odd, or -1 for none) are those in [-c, c + 1], so there are
//    column(M, c) = min(M, c + 1) + min(M, c) + 1 of them (0 when M < 0).
inline int64_t column(int64_t M, int64_t c) noexcept {
  if (M < 0) return 0;
  return min64(M, c + 1) + min64(M, c) + 1;
}

// column(0, c) + ... + column(n, c); 0 when n < 0.
inline wide column_prefix(int64_t n, int64_t c) noexcept {
  if (n < 0) return 0;
  return wide(n + 1) + sum_of_min(n, c + 1) + sum_of_min(n, c);
}

// Step 3. A run of one limit.  The points of the run of odd pairs (a, b)
//    whose K = N - a - b goes from K_first down to K_last >= -2 in steps of
//    2, all with limit c: summing the 1, 4, 6, 4, 1 weights of step 1 over
//    the run gives every height from K_last - 2 to K_first + 2 the weight 8,
//    except 1, 4, 7 at either end.  (K_last - 3 may be negative;
//    column_prefix is 0 there.)
inline wide run_points_by_prefixes(int64_t K_first, int64_t K_last, int64_t c) noexcept {
  wide points = 8 * (column_prefix(K_first + 2, c) - column_prefix(K_last - 3, c));
  points -= 7 * wide(column(K_first + 2, c)) + 4 * wide(column(K_first + 1, c)) +
            wide(column(K_first, c));
  points -= 7 * wide(column(K_last - 2, c)) + 4 * wide(column(K_last - 1, c)) +
            wide(column(K_last, c));
  return points;  // modular arithmetic: exact, since the true value is >= 0
}

//    The same sum by the shortest closed form that holds.  A column of
//    height M >= 0 holds 2M + 1 points up to M = c and 2c + 2 from
//    M = c + 1 on, and the weights 1, 4, 6, 4, 1 sum to 16 with their
//    heights centred on K.  So a run whose every height K - 2 .. K + 2 is
//    past c adds 32 (c + 1) a pair (the cut columns, where the ellipsoid
//    ends them); one whose every height lies in [0, c] adds 16 (2K + 1) a
//    pair, whose mean over the run is 16 (K_first + K_last + 1) (the full
//    columns, up to the cap); and a run of one pair adds its five columns.
//    Only a run that crosses c, or reaches below height 0, takes the
//    prefixes.  Every product is below 2^70 and taken in 128 bits.
inline wide run_points(int64_t K_first, int64_t K_last, int64_t c) noexcept {
  policy::check(K_first >= K_last && (K_first - K_last) % 2 == 0, "a run's heights fall in steps of 2");
  const int64_t pairs = (K_first - K_last) / 2 + 1;
  if (K_last - 2 > c) return wide(32 * (c + 1)) * wide(pairs);
  if (K_last >= 2 && K_first + 2 <= c) return wide(16 * pairs) * wide(K_first + K_last + 1);
  if (pairs == 1)
    return wide(column(K_first + 2, c) + 4 * column(K_first + 1, c) + 6 * column(K_first, c) +
                4 * column(K_first - 1, c) + column(K_first - 2, c));
  return run_points_by_prefixes(K_first, K_last, c);
}

// Step 4. The cap.  The half-index k of the cap 2k + 1, the smallest odd
//    magnitude at least N - a - b + 2 = N - 2i - 2j for a = 2i + 1,
//    b = 2j + 1: from there on the column is full (every height M of step 1
//    is at most K + 2 <= c, and column(M, c) = 2M + 1).  >= 0 while
//    j <= (n - 2i) / 2.
inline int64_t cap_index(int64_t n, int64_t i, int64_t j) noexcept { return (n - 2 * i - 2 * j) / 2; }

}  // namespace
}  // namespace count_reflections_detail

#endif
