// SPDX-License-Identifier: MIT
// count_reflections: the shipped library.
//
// Reading order: the definition it reproduces (the ellipsoid test, in
// ellipsoid.h, which the test-only eight-pass count of eight_pass.cpp shares),
// then the fast count that the library returns, with its proof, then the
// floating-point environment the count is computed in, and the exported entry
// point.

#include "count_reflections.h"

#include <stdint.h>

#include "ellipsoid.h"

// The definition, which the eight-pass count in eight_pass.cpp implements
// literally: walk the octahedron |X| + |Y| + |Z| <= N shell by shell, eight
// times, once per parity class (px, py, pz); in each pass keep the points
// whose shifted coordinates X + px, Y + py, Z + pz are all even, map each to
// the odd coordinates u = 2 * ((U + p) / 2) - 1, and count it when
// strictly_inside holds for them.  Every point is tested in exactly one pass.

namespace {

using namespace count_reflections_detail;

// ---------------------------------------------------------------------------
// The fast count: the same number, with the ellipsoid test evaluated only
// where it decides something.
//
// Why it equals the eight-pass count.
//
// 1. Regrouping.  The pass that takes up a point maps each coordinate U to
//    u = 2*ceil(U/2) - 1, and every odd u has exactly the two preimages u and
//    u + 1.  So the odd magnitude a = |u| (a = 2i + 1) comes from the four
//    values U in {a, a + 1, -a, 1 - a}, whose magnitudes are a, a + 1, a and
//    a - 1.  Summing over the x and y preimages of (a, b), the column that
//    remains for Z has height M = K - ex - ey, with K = N - a - b and
//    ex, ey in {-1, 0, 0, +1}: M = K+2, K+1, K, K-1, K-2 with multiplicities
//    1, 4, 6, 4, 1.
//
// 2. One column.  The Z in [-M, M] whose odd image has magnitude <= c (c odd,
//    or -1 for none) are those in [-c, c + 1], so there are
//    column(M, c) = min(M, c + 1) + min(M, c) + 1 of them (0 when M < 0).
//
// 3. Monotonicity.  Under round to nearest, (w2 * u) * u rounds the same for
//    u and -u, so the ellipsoid sum S depends only on (a, b, c); every
//    rounding is monotone, w2 >= 0 (it is a square) or NaN, and all terms are
//    >= 0, so S never decreases when a, b or c grows.  (NaN in S or T fails
//    every test alike.)  The entry point makes round to nearest, without
//    flushing, the environment of every call, whatever the caller's.  Hence
//    for each (a, b) the passing c form a prefix 1, 3, ..., limit(a, b), and
//    limit(a, b) never grows with a or b.
//
// Letters, here and in the code: a = 2i + 1, b = 2j + 1 and c = 2k + 1 are
// odd magnitudes along the row, run and column axes, with half-indices i, j
// and k; K = N - a - b is the height of the pair (a, b), M = K - ex - ey the
// height of one column, and limit(a, b) the largest passing c (k its
// half-index in the search).
//
// So the count is the sum over odd (a, b) of
//    sum over e of weight(e) * column(N - a - b - e, limit(a, b)),
// and limit only matters up to the cap N - a - b + 2 (rounded up to odd),
// where the column is full.  The ellipsoid test is evaluated with the very
// expression and operand order of the definition, at positive odd values.
//
// The three axes enter the octahedron, the odd mapping and steps 1 and 2
// alike, so any of them may play the part of a, b or c; the search below
// takes its rows along the axis the ellipsoid reaches least far.
//
// The search.  Rows are a = 1, 3, 5, ...; along a row b grows and the limit
// falls, so the row splits into runs of constant limit.  Each run is found
// with two galloping searches: down in c for the limit at the run's first b
// (bounded above by the limit at the previous run's b, the previous row's
// limit and the cap), then up in b for the last b that still passes at that
// limit.  Within a run every b has exactly that limit (it passes at the
// run's last b, and fails one step higher at its first), so the run adds up
// in closed form.  A limit found at the cap stands for "at least the cap":
// those columns are full, and column(M, c) = 2M + 1 for every M <= c, so
// the closed form is exact for them too.  A row whose first column fails ends the count; a row ends
// where the previous row ended, or earlier.  Where the octahedron, not the
// ellipsoid, bounds the columns, one run spans the row.
//
// Counts are summed in 128 bits, which cannot overflow (the octahedron has
// fewer than 2^95 points); the result saturates at INT64_MAX, and the count
// stops as soon as it passes that.

using wide = unsigned __int128;

// The odd magnitude 2m + 1 as a double: below 2^32, so exact.
inline double odd_magnitude(int64_t m) noexcept { return static_cast<double>(2 * m + 1); }

inline int64_t min64(int64_t a, int64_t b) noexcept { return a < b ? a : b; }

// Sum of min(M, m) for M = 0..n, with m >= 0 (0 when n < 0).
inline wide sum_of_min(int64_t n, int64_t m) noexcept {
  if (n < 0) return 0;
  if (n <= m) return wide(n) * wide(n + 1) / 2;
  return wide(m) * wide(m + 1) / 2 + wide(n - m) * wide(m);
}

// Points of the column of height m (|Z| <= m) whose odd image has magnitude
// at most c, for c odd >= 1.
inline int64_t column(int64_t m, int64_t c) noexcept {
  if (m < 0) return 0;
  return min64(m, c + 1) + min64(m, c) + 1;
}

// column(0, c) + ... + column(n, c).
inline wide column_prefix(int64_t n, int64_t c) noexcept {
  if (n < 0) return 0;
  return wide(n + 1) + sum_of_min(n, c + 1) + sum_of_min(n, c);
}

// The points of the run of odd pairs (a, b) whose K = N - a - b goes from
// K_first down to K_last in steps of 2, all with limit c.  Summing the
// 1, 4, 6, 4, 1 weights of step 1 over the run gives every height from
// K_last - 2 to K_first + 2 the weight 8, except 1, 4, 7 at either end.
inline wide run_points(int64_t K_first, int64_t K_last, int64_t c) noexcept {
  wide points = 8 * (column_prefix(K_first + 2, c) - column_prefix(K_last - 3, c));
  points -= 7 * wide(column(K_first + 2, c)) + 4 * wide(column(K_first + 1, c)) +
            wide(column(K_first, c));
  points -= 7 * wide(column(K_last - 2, c)) + 4 * wide(column(K_last - 1, c)) +
            wide(column(K_last, c));
  return points;  // modular arithmetic: exact, since the true value is >= 0
}

// For a predicate that is true up to some point and false after it: the
// last true index in [known_true, known_false), by bisection.
template <class Pred>
inline int64_t bisect_last_true(int64_t known_true, int64_t known_false, Pred&& pred) noexcept {
  while (known_false - known_true > 1) {
    const int64_t mid = known_true + (known_false - known_true) / 2;
    if (pred(mid)) known_true = mid;
    else known_false = mid;
  }
  return known_true;
}

// The last true index in [from, to], given pred(from); galloping up.
template <class Pred>
inline int64_t gallop_up(int64_t from, int64_t to, Pred&& pred) noexcept {
  if (from == to) return from;
  int64_t step = 1;
  while (true) {
    if (to - from <= step) return pred(to) ? to : bisect_last_true(from, to, pred);
    if (!pred(from + step)) return bisect_last_true(from, from + step, pred);
    from += step;
    step *= 2;
  }
}

// The last true index in [0, from], or -1 if none; galloping down.
template <class Pred>
inline int64_t gallop_down(int64_t from, Pred&& pred) noexcept {
  if (from < 0 || pred(from)) return from;
  if (from == 0) return -1;
  int64_t step = 1;
  while (true) {
    if (from <= step) return pred(0) ? bisect_last_true(0, from, pred) : -1;
    if (pred(from - step)) return bisect_last_true(from - step, from, pred);
    from -= step;
    step *= 2;
  }
}

// The half-index k of the cap 2k + 1, the smallest odd magnitude at least
// N - a - b + 2 = N - 2i - 2j: from there on the column is full.
inline int64_t cap_index(int64_t n, int64_t i, int64_t j) noexcept {
  return (n - 2 * i - 2 * j) / 2;  // >= 0 while j <= (n - 2i) / 2
}

// The weights in the roles the search gives them: rows, runs within a row,
// and the columns summed in closed form.  The roles are a relabelling of the
// axes; the test keeps the definition's order, x and y terms first (their
// sum is commutative, so either may be the row), then the z term.
struct search_axes {
  double row2, run2, column2;
  double threshold;
};

template <bool z_is_row>
inline bool passes(const search_axes& a, double t_row, double t_run, double t_column) noexcept {
  if (z_is_row) return a.threshold > (t_run + t_column) + t_row;  // run = x, column = y
  return a.threshold > (t_row + t_run) + t_column;                  // row, run = x, y in some order
}

template <bool z_is_row>
int64_t count_by_runs(int64_t n, const search_axes& a) noexcept {
  constexpr wide saturated = wide(INT64_MAX);
  wide total = 0;
  int64_t first_limit = cap_index(n, 0, 0);  // limit index at (row, run 0) bounds the next row's
  int64_t last_j = n / 2;                     // the previous row's last non-empty run index

  for (int64_t i = 0; 2 * i <= n; ++i) {
    const double t_row = axis_term(a.row2, odd_magnitude(i));
    auto inside = [&](int64_t j, int64_t k) {
      return passes<z_is_row>(a, t_row, axis_term(a.run2, odd_magnitude(j)),
                              axis_term(a.column2, odd_magnitude(k)));
    };
    const int64_t j_end = min64((n - 2 * i) / 2, last_j);
    // Every k above k_upper is either past the cap or known to fail: the
    // limit never grows along a row, nor from one row to the next (step 3).
    int64_t k_upper = min64(cap_index(n, i, 0), first_limit);
    int64_t row_last = -1;
    for (int64_t j = 0; j <= j_end;) {
      // The passing k of column j form a prefix (step 3), so the galloping
      // search down from k_upper finds its last one, or -1 for none.
      const int64_t k = gallop_down(k_upper, [&](int64_t kk) { return inside(j, kk); });
      if (k < 0) break;  // column j is empty, and so is every later one of the row
      if (j == 0) first_limit = k;
      // inside(j, k) holds, and inside(jj, k) can only fail once jj grows
      // (step 3), so the galloping search up finds the run's last column.
      // Every column of the run has limit exactly k: it passes at k, and
      // fails at k + 1 because column j did (or k is the cap).
      const int64_t j_last = gallop_up(j, j_end, [&](int64_t jj) { return inside(jj, k); });
      total += run_points(n - 2 * i - 2 * j - 2, n - 2 * i - 2 * j_last - 2, 2 * k + 1);
      if (total > saturated) return INT64_MAX;
      row_last = j_last;
      j = j_last + 1;
      // The next run's limit is below k, since column j_last + 1 failed at k.
      k_upper = min64(k - 1, cap_index(n, i, j));
    }
    if (row_last < 0) break;  // this row is empty, and so is every later one
    last_j = row_last;
  }
  return static_cast<int64_t>(total);
}

// Rows along the axis the ellipsoid reaches least far, x first on ties:
// fewest rows, so that an ellipsoid unbounded along one axis (a zero
// weight) costs a few rows rather than max_shell / 2 of them.
int64_t fast_count(int32_t max_shell, const ellipsoid& e) noexcept {
  if (max_shell < 0) return 0;
  const int64_t n = max_shell;
  auto inside = [&](int64_t i, int64_t j, int64_t k) {
    return strictly_inside(e, odd_magnitude(i), odd_magnitude(j), odd_magnitude(k));
  };
  if (!inside(0, 0, 0)) return 0;  // nothing passes (this covers every NaN)
  const int64_t reach_x = gallop_up(0, n / 2, [&](int64_t m) { return inside(m, 0, 0); });
  const int64_t reach_y = gallop_up(0, n / 2, [&](int64_t m) { return inside(0, m, 0); });
  const int64_t reach_z = gallop_up(0, n / 2, [&](int64_t m) { return inside(0, 0, m); });
  if (reach_z < reach_x && reach_z < reach_y)
    return count_by_runs<true>(n, search_axes{e.sz2, e.sx2, e.sy2, e.threshold});
  if (reach_y < reach_x)
    return count_by_runs<false>(n, search_axes{e.sy2, e.sx2, e.sz2, e.threshold});
  return count_by_runs<false>(n, search_axes{e.sx2, e.sy2, e.sz2, e.threshold});
}

// ---------------------------------------------------------------------------
// The floating-point environment.
//
// The count is defined in IEEE 754 default arithmetic, but the caller's
// thread may have set another rounding mode, unmasked exceptions (a trap on
// NaN or overflow, both valid inputs here) or flush-to-zero.  So the entry
// point saves the caller's MXCSR, computes under the IEEE default, and puts
// the caller's word back bit for bit: mode, masks, FTZ/DAZ and the very
// flags it had, none gained and none lost.  The library computes only in
// SSE registers (the build requires SSE2 doubles, and nothing here uses the
// x87 unit), so MXCSR is the whole of the environment it depends on.

// Round to nearest, all six exceptions masked, FTZ and DAZ off, no flags.
constexpr uint32_t ieee_default_mxcsr = 0x1F80;

// Saves the caller's word and makes the IEEE default the environment.  The
// five reals pass through both asm statements as operands they may change,
// so no operation on them (and so no step of the count) can be scheduled
// before the word is saved, nor before the default is loaded.  (What else a
// compiler could hoist above them, such as converting a shell index to
// double, is exact and raises no flag in any mode.)
inline uint32_t enter_ieee_default(double& a, double& b, double& c, double& d, double& e) noexcept {
  uint32_t caller;
  __asm__ volatile("stmxcsr %0" : "=m"(caller), "+x"(a), "+x"(b), "+x"(c), "+x"(d), "+x"(e));
  const uint32_t word = ieee_default_mxcsr;
  __asm__ volatile("ldmxcsr %5" : "+x"(a), "+x"(b), "+x"(c), "+x"(d), "+x"(e) : "m"(word) : "memory");
  return caller;
}

// Restores the caller's word.  The count passes through the asm, so all the
// work that produces it is done before the restore.
inline int64_t leave_to_caller(uint32_t word, int64_t count) noexcept {
  __asm__ volatile("ldmxcsr %1" : "+r"(count) : "m"(word) : "memory");
  return count;
}

}  // namespace

// ---------------------------------------------------------------------------
// The exported entry point.

extern "C" int64_t count_reflections_shoebox_test(int32_t max_shell, double scale_x,
                                                  double scale_y, double scale_z, double radius,
                                                  double radius_scale) noexcept {
  const uint32_t caller = enter_ieee_default(scale_x, scale_y, scale_z, radius, radius_scale);
  const int64_t count =
      fast_count(max_shell, make_ellipsoid(scale_x, scale_y, scale_z, radius, radius_scale));
  return leave_to_caller(caller, count);
}
