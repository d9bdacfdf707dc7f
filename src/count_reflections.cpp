// count_reflections: the library's single source.
//
// Reading order: the floating-point contract, the ellipsoid test, the
// octahedral shell walk and the eight-pass count that define the result,
// then the fast count that the library returns, with its proof, and the
// exported entry point.
//
// Assumptions, stated once for the whole file: doubles are IEEE 754 binary64
// evaluated in SSE2 registers (no x87 excess precision), every operation
// rounds to nearest, ties to even, and no product is fused into a sum.

#include "count_reflections.h"
#include "count_reflections_internal.h"

#include <stdint.h>

// The count is defined by one exact order of rounded operations.  These
// options would silently change it, so the build refuses them.
#if defined(__FAST_MATH__)
#error "count_reflections must not be built with -ffast-math: the count depends on exact IEEE 754 rounding"
#endif
#if defined(__FINITE_MATH_ONLY__) && __FINITE_MATH_ONLY__
#error "count_reflections must not be built with -ffinite-math-only: NaN and infinity are valid inputs"
#endif
#if !defined(__x86_64__) || !defined(__SSE2_MATH__)
#error "count_reflections is built for x86-64 with SSE2 doubles"
#endif
#if defined(__FLT_EVAL_METHOD__) && __FLT_EVAL_METHOD__ != 0
#error "count_reflections needs doubles evaluated in double precision (FLT_EVAL_METHOD 0)"
#endif

namespace {

// ---------------------------------------------------------------------------
// The ellipsoid test.

// a * b rounded to double.  The empty asm makes the rounded product opaque to
// the optimiser, so it can never be contracted with the sum that consumes it
// into a fused multiply-add, whatever -ffp-contract or -march the user passes
// (the build also sets -ffp-contract=off; this keeps a hand-built copy exact).
inline double rounded_product(double a, double b) noexcept {
  double p = a * b;
  __asm__("" : "+x"(p));
  return p;
}

// The per-axis term (w2 * u) * u, each product rounded.
inline double axis_term(double w2, double u) noexcept {
  return rounded_product(rounded_product(w2, u), u);
}

struct ellipsoid {
  double sx2, sy2, sz2;  // squared weights, each rounded once
  double threshold;      // (radius * radius_scale)^2: product rounded, then squared
};

inline ellipsoid make_ellipsoid(double scale_x, double scale_y, double scale_z,
                                double radius, double radius_scale) noexcept {
  const double r = radius * radius_scale;
  return ellipsoid{scale_x * scale_x, scale_y * scale_y, scale_z * scale_z, r * r};
}

// The ellipsoid sum S = ((sx2*x)*x + (sy2*y)*y) + (sz2*z)*z, in this order.
inline double ellipsoid_sum(const ellipsoid& e, double x, double y, double z) noexcept {
  const double s = axis_term(e.sx2, x) + axis_term(e.sy2, y);
  return s + axis_term(e.sz2, z);
}

// Strictly inside; false when the threshold or the sum is NaN.
inline bool strictly_inside(const ellipsoid& e, double x, double y, double z) noexcept {
  return e.threshold > ellipsoid_sum(e, x, y, z);
}

// ---------------------------------------------------------------------------
// The octahedral shell walk.
//
// Shell s = 0..n outward; within a shell the magnitude i of X, then j of Y,
// with the magnitude of Z derived as k = s - i - j; then the signs of X, Y
// and Z, negative first.  A zero magnitude has the single variant 0, so no
// point is visited twice.  Loop counters are 64-bit so that n = INT32_MAX
// does not overflow them; every visited coordinate fits in 32 bits.

struct sign_variants {
  int32_t value[2];
  int count;
};

inline sign_variants variants_of(int64_t magnitude) noexcept {
  if (magnitude == 0) return sign_variants{{0, 0}, 1};
  return sign_variants{{static_cast<int32_t>(-magnitude), static_cast<int32_t>(magnitude)}, 2};
}

template <class Visit>
inline void walk_shells(int32_t n, Visit&& visit) noexcept {
  for (int64_t s = 0; s <= n; ++s) {
    for (int64_t i = 0; i <= s; ++i) {
      for (int64_t j = 0; j <= s - i; ++j) {
        const sign_variants xs = variants_of(i);
        const sign_variants ys = variants_of(j);
        const sign_variants zs = variants_of(s - i - j);
        for (int a = 0; a < xs.count; ++a)
          for (int b = 0; b < ys.count; ++b)
            for (int c = 0; c < zs.count; ++c) visit(xs.value[a], ys.value[b], zs.value[c]);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// The eight-pass count: the definition of the result.
//
// Pass (px, py, pz) keeps the points whose shifted coordinates X+px, Y+py,
// Z+pz are all even, so every point is tested in exactly one pass.  The
// shift is done in 64 bits: X + 1 overflows int32 when X = INT32_MAX.

// The odd coordinate of an even shifted coordinate: (h + h) - 1 with
// h = shifted / 2.  |h| <= 2^30, so h, h + h and the result are exact.
inline double odd_coordinate(int64_t shifted) noexcept {
  const double h = static_cast<double>(shifted / 2);
  return (h + h) - 1.0;
}

int64_t eight_pass_count(int32_t max_shell, const ellipsoid& e) noexcept {
  int64_t count = 0;
  if (max_shell < 0) return 0;
  for (int px = 0; px <= 1; ++px) {
    for (int py = 0; py <= 1; ++py) {
      for (int pz = 0; pz <= 1; ++pz) {
        walk_shells(max_shell, [&](int32_t x, int32_t y, int32_t z) {
          const int64_t sx = int64_t{x} + px;
          const int64_t sy = int64_t{y} + py;
          const int64_t sz = int64_t{z} + pz;
          if ((sx & 1) != 0 || (sy & 1) != 0) return;  // integer filter first:
          if ((sz & 1) != 0) return;                   // no float work when skipped
          if (strictly_inside(e, odd_coordinate(sx), odd_coordinate(sy), odd_coordinate(sz)))
            ++count;
        });
      }
    }
  }
  return count;
}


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
//    every test alike; flush-to-zero and denormals-are-zero keep every step
//    monotone and sign-symmetric, so they change both methods alike.)  Hence
//    for each (a, b) the passing c form a prefix 1, 3, ..., limit(a, b), and
//    limit(a, b) never grows with a or b.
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
// k_first down to k_last in steps of 2, all with limit c.  Summing the
// 1, 4, 6, 4, 1 weights of step 1 over the run gives every height from
// k_last - 2 to k_first + 2 the weight 8, except 1, 4, 7 at either end.
inline wide run_points(int64_t k_first, int64_t k_last, int64_t c) noexcept {
  wide points = 8 * (column_prefix(k_first + 2, c) - column_prefix(k_last - 3, c));
  points -= 7 * wide(column(k_first + 2, c)) + 4 * wide(column(k_first + 1, c)) +
            wide(column(k_first, c));
  points -= 7 * wide(column(k_last - 2, c)) + 4 * wide(column(k_last - 1, c)) +
            wide(column(k_last, c));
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
    int64_t upper = min64(cap_index(n, i, 0), first_limit);
    int64_t row_last = -1;
    for (int64_t j = 0; j <= j_end;) {
      const int64_t k = gallop_down(upper, [&](int64_t kk) { return inside(j, kk); });
      if (k < 0) break;
      if (j == 0) first_limit = k;
      const int64_t j_last = gallop_up(j, j_end, [&](int64_t jj) { return inside(jj, k); });
      total += run_points(n - 2 * i - 2 * j - 2, n - 2 * i - 2 * j_last - 2, 2 * k + 1);
      if (total > saturated) return INT64_MAX;
      row_last = j_last;
      j = j_last + 1;
      upper = min64(k - 1, cap_index(n, i, j));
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

}  // namespace

// ---------------------------------------------------------------------------
// Internal entry points (hidden; for the tests and the benchmark).

namespace count_reflections_detail {

void walk_octahedron(int32_t max_shell, point_visitor visit, void* context) noexcept {
  walk_shells(max_shell, [&](int32_t x, int32_t y, int32_t z) { visit(context, x, y, z); });
}

int64_t count_eight_pass(int32_t max_shell, double scale_x, double scale_y, double scale_z,
                         double radius, double radius_scale) noexcept {
  return eight_pass_count(max_shell,
                          make_ellipsoid(scale_x, scale_y, scale_z, radius, radius_scale));
}

}  // namespace count_reflections_detail

// ---------------------------------------------------------------------------
// The exported entry point.

extern "C" int64_t count_reflections_shoebox_test(int32_t max_shell, double scale_x,
                                                  double scale_y, double scale_z, double radius,
                                                  double radius_scale) noexcept {
  return fast_count(max_shell, make_ellipsoid(scale_x, scale_y, scale_z, radius, radius_scale));
}
