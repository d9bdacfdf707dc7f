// SPDX-License-Identifier: MIT
// count_reflections: the shipped library.
//
// Reading order: the definition it reproduces (the ellipsoid test, in
// ellipsoid.h, which the test-only eight-pass count of eight_pass.cpp shares),
// then the fast count that the library returns, with its proof: the closed
// forms and searches of the run loop, the cut stretch and its SSE2 and AVX2
// kernels (the kernel itself is cut_stretch.h, included once per instruction
// set), the run loop; then the floating-point environment the count is
// computed in, and the exported entry point.

#include "count_reflections.h"

#include <immintrin.h>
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
// the closed form is exact for them too.  A row whose first column fails
// ends the count; a row ends where the previous row ended, or earlier.
// Where the octahedron, not the ellipsoid, bounds the columns, one run spans
// the row.  Where the ellipsoid cuts them, the run loop hands the stretch of
// cut columns to a kernel (see "The cut stretch" below).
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

// ---------------------------------------------------------------------------
// The cut stretch: where the ellipsoid, not the octahedron, ends the columns.
//
// Within a row (fixed a), call a column j "cut" when its limit k = limit(j)
// (as a half-index, capped) satisfies k <= m - j - 3, where m - j is the
// cap's half-index: then every height M = K - 2 .. K + 2 of step 1 is above
// c + 1, each column(M, c) is 2c + 2, and the column adds
// (1 + 4 + 6 + 4 + 1) * (2c + 2) = 64 (k + 1) points.  (An empty column,
// k = -1, adds 0, which is 64 (k + 1) too.)  So a stretch of cut columns
// adds 64 times the sum of (k + 1), the number of lattice points (j, k) with
// k >= 0 under the row's staircase, and that sum can be taken two ways:
//
// - by columns, on the steep side of the boundary (where limit(j) falls by
//   more than one level a column): one limit per column;
// - by levels, on the flat side: for each level k the last column J(k) that
//   passes at k; the columns (J(k + 1), J(k)] have limit exactly k (they
//   pass at k and, being past J(k + 1), fail at k + 1), so the levels add
//   up to the sum over those columns of (k + 1), the same sum transposed.
//
// The stretch starts at a cut column j0 whose limit k0 is known, takes the
// levels k0, k0 - 1, ... down to a split level near the boundary's slope -1
// (where a level and a column cover the same ground), then the columns after
// J(split) one by one.  The split only decides how fast: any split in
// [0, k0] gives the same sum.
//
// Each limit and each J(k) is one unit of work: an estimate from the
// continuous boundary, a square root of (T - (A + B)) / w, clamped to the
// unit's known range, then the exact test at the estimate and one step past
// it.  Passing at the estimate and failing one step past proves it (step
// 3: the passing values form a prefix); so does a bound already known (the
// range's ends are proved).  Any other outcome falls back to an exact
// galloping search from the estimate.  So the count never depends on the
// estimate, whose own rounding, NaN or overflow only costs time.  The lanes
// evaluate the test with the definition's expression in its operand order,
// and packed multiplies and adds are the same IEEE operations, lane by lane,
// as their scalar forms, so a lane's verdict is the scalar verdict.
//
// A unit whose result is not a cut column (the run of a level, or a column,
// reaches the near-cap band k > m - j - 3) ends the stretch; the run loop
// takes over from the first column not yet placed, with a proved bound on
// its limit, and keeps its own closed forms for the near-cap and full
// columns.  (Why a cut column's heights are all above c + 1: k <= m - j - 3
// and 2m <= N - 2i give c + 1 = 2k + 2 <= N - 2i - 2j - 4 = K - 2.)

// One row as the kernels see it.
struct cut_row {
  double t_row;      // the row's axis term
  double threshold;
  double run2;       // weight along j
  double column2;    // weight along k
  int64_t m;         // the cap of column j has half-index m - j
  int64_t j_end;     // columns past j_end are empty
};

// What a stretch did: the columns it placed add 64 * columns points.
struct stretch {
  int64_t next_j;         // the first column not placed
  int64_t k_upper;        // a proved bound on that column's limit
  bool row_done;          // no later column of the row is non-empty
  int64_t last_nonempty;  // with row_done: the row's last non-empty column
  uint64_t columns;       // the sum of (k + 1) over the columns placed
  int64_t units;          // levels and columns estimated
};

enum class kernel { scalar, sse2, avx2, automatic };

// How to count: the product always uses the defaults; the test-only build
// may force a kernel, move the crossover, skew every estimate (so that the
// fallbacks run) and count the exact tests.
// (The benchmark builds copies of the library with COUNT_REFLECTIONS_KERNEL
// set, to time the run loop alone and each kernel as a host calls them.)
#ifndef COUNT_REFLECTIONS_KERNEL
#define COUNT_REFLECTIONS_KERNEL automatic
#endif
struct method {
  kernel choice = kernel::COUNT_REFLECTIONS_KERNEL;
  int64_t crossover = 24;     // the smallest stretch, in units, given to a kernel
  int64_t call_size = 4096;  // see kernel_call_size
  int64_t skew = 0;
  uint64_t* tests = nullptr;
  uint64_t* levels = nullptr;
  uint64_t* columns = nullptr;
};

// The method in force: the caller's in the test-only build; otherwise the
// product's defaults, constants the compiler folds.
inline method in_force(const method& how) noexcept {
#ifdef COUNT_REFLECTIONS_TESTING
  return how;
#else
  (void)how;
  return method{};
#endif
}

inline int64_t crossover_of(const method& how) noexcept { return in_force(how).crossover; }
// The smallest call, in rows times columns of the ellipsoid's reach, that
// runs the loop with kernels.
inline int64_t kernel_call_size(const method& how) noexcept { return in_force(how).call_size; }
inline int64_t how_skew(const method& how) noexcept { return in_force(how).skew; }

// Instrumented builds only: exact tests, and the units of each side.
inline void count_tests(const method& how, int tests, int levels = 0, int columns = 0) noexcept {
#ifdef COUNT_REFLECTIONS_TESTING
  if (how.tests != nullptr) *how.tests += static_cast<uint64_t>(tests);
  if (how.levels != nullptr) *how.levels += static_cast<uint64_t>(levels);
  if (how.columns != nullptr) *how.columns += static_cast<uint64_t>(columns);
#else
  (void)how, (void)tests, (void)levels, (void)columns;
#endif
}

template <bool z_is_row>
inline bool cut_row_inside(const cut_row& r, int64_t j, int64_t k, const method& how) noexcept {
  count_tests(how, 1);
  const search_axes a{0.0, r.run2, r.column2, r.threshold};
  return passes<z_is_row>(a, r.t_row, axis_term(r.run2, odd_magnitude(j)),
                          axis_term(r.column2, odd_magnitude(k)));
}

// The last true index in [lo, from], given pred(lo) (or lo a sentinel that
// stands for "none"); galloping down from `from`.
template <class Pred>
inline int64_t gallop_down_to(int64_t lo, int64_t from, Pred&& pred) noexcept {
  int64_t known_false = from + 1;
  int64_t step = 1;
  while (from > lo) {
    if (pred(from)) return bisect_last_true(from, known_false, pred);
    known_false = from;
    from = from - step > lo ? from - step : lo;
    step *= 2;
  }
  return bisect_last_true(lo, known_false, pred);  // pred(lo), and known_false fails
}

// The exact J(k) in [lo, hi], given that lo passes, after an estimate J
// that did not prove itself: it fails at J (so J > lo), or passes at J and
// at J + 1 (J < hi), or lies below lo.
template <bool z_is_row>
int64_t exact_level(const cut_row& r, int64_t k, int64_t lo, int64_t hi, int64_t J, bool passes_at,
                    const method& how) noexcept {
  auto inside = [&](int64_t jj) { return cut_row_inside<z_is_row>(r, jj, k, how); };
  if (J <= lo) return gallop_up(lo, hi, inside);
  if (!passes_at) return gallop_down_to(lo, J - 1, inside);
  return gallop_up(J + 1, hi, inside);
}

// The exact limit of column j in [-1, hi] after an estimate k that did not
// prove itself: it fails at k (so k >= 0), or passes at k and at k + 1
// (k < hi), or lies above hi.
template <bool z_is_row>
int64_t exact_column(const cut_row& r, int64_t j, int64_t hi, int64_t k, bool passes_at,
                     const method& how) noexcept {
  auto inside = [&](int64_t kk) { return cut_row_inside<z_is_row>(r, j, kk, how); };
  if (k > hi) return gallop_down_to(-1, hi, inside);
  if (!passes_at) return gallop_down_to(-1, k - 1, inside);
  return gallop_up(k + 1, hi, inside);
}

inline double square_root(double x) noexcept {  // the instruction, not libm
  return _mm_cvtsd_f64(_mm_sqrt_sd(_mm_setzero_pd(), _mm_set_sd(x)));
}

// The level where the boundary w_b b^2 + w_c c^2 = T - A has slope -1
// (w_b b = w_c c), clamped to [0, k0].  An estimate: it only splits the
// work between levels and columns.
inline int64_t split_level(const cut_row& r, int64_t k0) noexcept {
  const double room = r.threshold - r.t_row;
  const double c = square_root(room / (r.column2 * (1.0 + r.column2 / r.run2)));
  const double k = (c - 1.0) * 0.5;
  if (!(k > 0.0)) return 0;  // also NaN
  return k < static_cast<double>(k0) ? static_cast<int64_t>(k) : k0;
}

// SSE2 lanes: two registers of two doubles, so that a block is four units
// as with AVX2 and the loop's own work is spread over as many.
namespace sse2_lanes {
constexpr int width = 4;
struct vd {
  __m128d low, high;  // lanes 0-1 and 2-3
};
template <class Op>
inline vd each(vd a, vd b, Op op) noexcept { return vd{op(a.low, b.low), op(a.high, b.high)}; }
inline vd set1(double x) noexcept { return vd{_mm_set1_pd(x), _mm_set1_pd(x)}; }
inline void store(double* p, vd v) noexcept {
  _mm_store_pd(p, v.low);
  _mm_store_pd(p + 2, v.high);
}
inline vd add(vd a, vd b) noexcept { return each(a, b, [](__m128d x, __m128d y) { return _mm_add_pd(x, y); }); }
inline vd sub(vd a, vd b) noexcept { return each(a, b, [](__m128d x, __m128d y) { return _mm_sub_pd(x, y); }); }
inline vd mul(vd a, vd b) noexcept {  // rounded and opaque, like rounded_product
  return each(a, b, [](__m128d x, __m128d y) {
    __m128d p = _mm_mul_pd(x, y);
    __asm__("" : "+x"(p));
    return p;
  });
}
inline vd mul_plain(vd a, vd b) noexcept {  // estimates only
  return each(a, b, [](__m128d x, __m128d y) { return _mm_mul_pd(x, y); });
}
inline vd add_opaque(vd a, vd b) noexcept {  // kept as written (no reassociation)
  return each(a, b, [](__m128d x, __m128d y) {
    __m128d s = _mm_add_pd(x, y);
    __asm__("" : "+x"(s));
    return s;
  });
}
inline vd sqrt(vd a) noexcept { return vd{_mm_sqrt_pd(a.low), _mm_sqrt_pd(a.high)}; }
inline vd iota() noexcept { return vd{_mm_set_pd(1.0, 0.0), _mm_set_pd(3.0, 2.0)}; }
inline vd max(vd a, vd b) noexcept {  // b where a is NaN
  return each(a, b, [](__m128d x, __m128d y) { return _mm_max_pd(x, y); });
}
inline vd min(vd a, vd b) noexcept { return each(a, b, [](__m128d x, __m128d y) { return _mm_min_pd(x, y); }); }
inline vd clamp(vd x, vd lo, vd hi) noexcept { return min(max(x, lo), hi); }
inline void store_int(int32_t* out, vd x) noexcept {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_cvttpd_epi32(x.low));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 2), _mm_cvttpd_epi32(x.high));
}
inline vd greater(vd a, vd b) noexcept {  // all ones where a > b
  return each(a, b, [](__m128d x, __m128d y) { return _mm_cmpgt_pd(x, y); });
}
inline vd equal(vd a, vd b) noexcept { return each(a, b, [](__m128d x, __m128d y) { return _mm_cmpeq_pd(x, y); }); }
inline vd either(vd a, vd b) noexcept { return each(a, b, [](__m128d x, __m128d y) { return _mm_or_pd(x, y); }); }
inline vd and_not(vd a, vd b) noexcept {  // b and not a
  return each(a, b, [](__m128d x, __m128d y) { return _mm_andnot_pd(x, y); });
}
inline int mask(vd a) noexcept { return _mm_movemask_pd(a.low) | (_mm_movemask_pd(a.high) << 2); }
}  // namespace sse2_lanes

#define CR_AVX2 __attribute__((target("avx2")))
namespace avx2_lanes {
constexpr int width = 4;
using vd = __m256d;
CR_AVX2 inline vd set1(double x) noexcept { return _mm256_set1_pd(x); }
CR_AVX2 inline vd load(const double* p) noexcept { return _mm256_load_pd(p); }
CR_AVX2 inline void store(double* p, vd v) noexcept { _mm256_store_pd(p, v); }
CR_AVX2 inline vd add(vd a, vd b) noexcept { return _mm256_add_pd(a, b); }
CR_AVX2 inline vd sub(vd a, vd b) noexcept { return _mm256_sub_pd(a, b); }
CR_AVX2 inline vd mul(vd a, vd b) noexcept {
  vd p = _mm256_mul_pd(a, b);
  __asm__("" : "+x"(p));
  return p;
}
CR_AVX2 inline vd mul_plain(vd a, vd b) noexcept { return _mm256_mul_pd(a, b); }
CR_AVX2 inline vd add_opaque(vd a, vd b) noexcept {
  vd s = _mm256_add_pd(a, b);
  __asm__("" : "+x"(s));
  return s;
}
CR_AVX2 inline vd div(vd a, vd b) noexcept { return _mm256_div_pd(a, b); }
CR_AVX2 inline vd sqrt(vd a) noexcept { return _mm256_sqrt_pd(a); }
CR_AVX2 inline vd iota() noexcept { return _mm256_set_pd(3.0, 2.0, 1.0, 0.0); }
CR_AVX2 inline vd max(vd a, vd b) noexcept { return _mm256_max_pd(a, b); }
CR_AVX2 inline vd min(vd a, vd b) noexcept { return _mm256_min_pd(a, b); }
CR_AVX2 inline vd clamp(vd x, vd lo, vd hi) noexcept { return _mm256_min_pd(_mm256_max_pd(x, lo), hi); }
CR_AVX2 inline void store_int(int32_t* out, vd x) noexcept {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_cvttpd_epi32(x));
}
CR_AVX2 inline vd greater(vd a, vd b) noexcept { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }
CR_AVX2 inline vd equal(vd a, vd b) noexcept { return _mm256_cmp_pd(a, b, _CMP_EQ_OQ); }
CR_AVX2 inline vd either(vd a, vd b) noexcept { return _mm256_or_pd(a, b); }
CR_AVX2 inline vd and_not(vd a, vd b) noexcept { return _mm256_andnot_pd(a, b); }
CR_AVX2 inline int mask(vd a) noexcept { return _mm256_movemask_pd(a); }
}  // namespace avx2_lanes

namespace sse2_kernel {
namespace lanes = sse2_lanes;
#define CR_KERNEL
#include "cut_stretch.h"
#undef CR_KERNEL
}  // namespace sse2_kernel

namespace avx2_kernel {
namespace lanes = avx2_lanes;
#define CR_KERNEL CR_AVX2
#include "cut_stretch.h"
#undef CR_KERNEL
}  // namespace avx2_kernel

// AVX2 usable: the CPU has it (CPUID.7.0:EBX bit 5) and the OS saves the
// YMM registers (CPUID.1:ECX OSXSAVE and AVX, XCR0 bits 1 and 2).  A CPU
// with XSAVE has CPUID leaf 0xD, so leaf 7 is there to ask.  Each cpuid can
// cost microseconds under a hypervisor, so a call asks only when its work
// is large (see fast_count).
inline bool cpu_has_avx2() noexcept {
  uint32_t a, b, c, d;
  __asm__ volatile("cpuid" : "=a"(a), "=b"(b), "=c"(c), "=d"(d) : "a"(1u), "c"(0u));
  constexpr uint32_t osxsave = 1u << 27, avx = 1u << 28;
  if ((c & (osxsave | avx)) != (osxsave | avx)) return false;
  uint32_t xcr0_low, xcr0_high;
  __asm__ volatile("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0u));
  if ((xcr0_low & 6u) != 6u) return false;
  __asm__ volatile("cpuid" : "=a"(a), "=b"(b), "=c"(c), "=d"(d) : "a"(7u), "c"(0u));
  return (b & (1u << 5)) != 0;
}

template <bool z_is_row>
inline stretch run_stretch(kernel choice, const cut_row& r, int64_t j, int64_t k, const method& how) noexcept {
  if (choice == kernel::avx2) return avx2_kernel::cut_stretch<z_is_row>(r, j, k, how);
  return sse2_kernel::cut_stretch<z_is_row>(r, j, k, how);
}

// ---------------------------------------------------------------------------
// The run loop: rows, and within a row the runs of equal limit, with the
// cut stretches handed to a kernel.

// The SSE2 kernel's work, in units, after which a call asks for AVX2: by
// then the SSE2 kernel has spent some 20 us, and the cpuid that finds AVX2
// (microseconds under a hypervisor) costs a fraction of what AVX2 saves on
// the rest; smaller calls never pay for it.
constexpr int64_t avx2_after_units = 8192;

// The kernel a call uses, and whether it has asked for AVX2 yet.  Kept
// apart from the run loop's own variables, which stay in registers.
struct kernel_state {
  kernel choice;     // as the method asks
  kernel active;     // the kernel stretches go to now
  int64_t units;     // estimated by the SSE2 kernel so far
};

// A stretch from the cut column j with limit k, out of line so that the
// run loop stays small.  `taken` is false when the kernel placed nothing.
struct stretch_step {
  stretch s;
  bool taken;
};

template <bool z_is_row>
__attribute__((noinline, cold)) stretch_step take_stretch(kernel_state& state, const search_axes& a, double t_row,
                                                    int64_t m, int64_t j_end, int64_t j, int64_t k,
                                                    const method& how) noexcept {
  const cut_row row{t_row, a.threshold, a.run2, a.column2, m, j_end};
  const stretch s = run_stretch<z_is_row>(state.active, row, j, k, how);
  // A call whose stretches keep the SSE2 kernel busy asks, once, whether
  // AVX2 can take the rest.
  if (state.choice == kernel::automatic) {
    state.units += s.units;
    if (state.units >= avx2_after_units) {
      state.active = cpu_has_avx2() ? kernel::avx2 : kernel::sse2;
      state.choice = state.active;  // asked: never again in this call
    }
  }
  return stretch_step{s, s.next_j > j};
}

// The run loop's use of the kernels: none (the run loop alone, as before
// the kernels, and compiled as it was), or the method's.  Passed by value:
// the empty one costs nothing.
struct no_kernels {
  static constexpr bool enabled = false;
  static constexpr kernel choice = kernel::scalar;
  void tested() const noexcept {}
};

struct with_kernels {
  static constexpr bool enabled = true;
  kernel choice;
  const method* how;
  void tested() const noexcept { count_tests(*how, 1); }
};

template <bool z_is_row, class Kernels>
int64_t count_by_runs(int64_t n, const search_axes& a, Kernels kernels) noexcept {
  constexpr wide saturated = wide(INT64_MAX);
  wide total = 0;
  int64_t first_limit = cap_index(n, 0, 0);  // limit index at (row, run 0) bounds the next row's
  int64_t last_j = n / 2;                     // the previous row's last non-empty run index
  [[maybe_unused]] kernel_state state{kernels.choice,
                                     kernels.choice == kernel::automatic ? kernel::sse2 : kernels.choice, 0};

  for (int64_t i = 0; 2 * i <= n; ++i) {
    const double t_row = axis_term(a.row2, odd_magnitude(i));
    auto inside = [&](int64_t j, int64_t k) {
      kernels.tested();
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
      // A cut column with enough of the row after it: a kernel's stretch.
      if constexpr (Kernels::enabled) {
        const int64_t m = cap_index(n, i, 0);  // the cap of column j is m - j
        if (k + j + 3 <= m && (j_end - j) + k >= crossover_of(*kernels.how)) {
          const stretch_step step = take_stretch<z_is_row>(state, a, t_row, m, j_end, j, k, *kernels.how);
          if (step.taken) {
            total += 64 * wide(step.s.columns);
            if (total > saturated) return INT64_MAX;
            if (step.s.row_done) {
              row_last = step.s.last_nonempty;
              break;
            }
            row_last = step.s.next_j - 1;
            j = step.s.next_j;
            k_upper = min64(step.s.k_upper, cap_index(n, i, j));
            continue;
          }
        }
      }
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
int64_t fast_count(int32_t max_shell, const ellipsoid& e, const method& how) noexcept {
  if (max_shell < 0) return 0;
  const int64_t n = max_shell;
  auto inside = [&](int64_t i, int64_t j, int64_t k) {
    return strictly_inside(e, odd_magnitude(i), odd_magnitude(j), odd_magnitude(k));
  };
  if (!inside(0, 0, 0)) return 0;  // nothing passes (this covers every NaN)
  const int64_t reach_x = gallop_up(0, n / 2, [&](int64_t m) { return inside(m, 0, 0); });
  const int64_t reach_y = gallop_up(0, n / 2, [&](int64_t m) { return inside(0, m, 0); });
  const int64_t reach_z = gallop_up(0, n / 2, [&](int64_t m) { return inside(0, 0, m); });
  // The kernels' estimates divide by the weights along j and k, so they
  // take only finite, non-zero ones (with a zero weight along j a row is
  // one run, and along k every column is full).  A call whose rows and
  // columns are short runs the loop without them: it could hold no stretch,
  // or so few that the loop's larger body would cost more than they save.
  // Nor can a stretch start when the point with every odd magnitude at its
  // largest passes: then every point does (step 3), and every column is full.
  auto kernels_for = [&](const search_axes& a, int64_t row_reach, int64_t run_reach, int64_t column_reach) {
    return run_reach + column_reach >= crossover_of(how) &&
           (row_reach + 1) * (run_reach + 1) >= kernel_call_size(how) && how.choice != kernel::scalar &&
           a.run2 > 0.0 && a.column2 > 0.0 && a.run2 < 1e300 && a.column2 < 1e300 &&
           !inside(n / 2, n / 2, n / 2);
  };
  if (reach_z < reach_x && reach_z < reach_y) {
    const search_axes a{e.sz2, e.sx2, e.sy2, e.threshold};
    if (kernels_for(a, reach_z, reach_x, reach_y)) return count_by_runs<true>(n, a, with_kernels{how.choice, &how});
    return count_by_runs<true>(n, a, no_kernels{});
  }
  if (reach_y < reach_x) {
    const search_axes a{e.sy2, e.sx2, e.sz2, e.threshold};
    if (kernels_for(a, reach_y, reach_x, reach_z)) return count_by_runs<false>(n, a, with_kernels{how.choice, &how});
    return count_by_runs<false>(n, a, no_kernels{});
  }
  const search_axes a{e.sx2, e.sy2, e.sz2, e.threshold};
  if (kernels_for(a, reach_x, reach_y, reach_z)) return count_by_runs<false>(n, a, with_kernels{how.choice, &how});
  return count_by_runs<false>(n, a, no_kernels{});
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
// The exported entry point (not in the test-only build, which links beside
// the shipped library).

#ifndef COUNT_REFLECTIONS_TESTING
extern "C" int64_t count_reflections_shoebox_test(int32_t max_shell, double scale_x,
                                                  double scale_y, double scale_z, double radius,
                                                  double radius_scale) noexcept {
  const uint32_t caller = enter_ieee_default(scale_x, scale_y, scale_z, radius, radius_scale);
  static constexpr method product{};
  const int64_t count = fast_count(
      max_shell, make_ellipsoid(scale_x, scale_y, scale_z, radius, radius_scale), product);
  return leave_to_caller(caller, count);
}
#else
// The test-only build: the same count with the method chosen by the caller
// (a forced kernel, another crossover, skewed estimates, counted tests).
#include "testing.h"

namespace count_reflections_detail {

int64_t count_with(const testing_method& m, int32_t max_shell, double scale_x, double scale_y,
                   double scale_z, double radius, double radius_scale) noexcept {
  method how;
  how.choice = static_cast<kernel>(m.kernel);
  how.skew = m.skew;
  how.tests = m.tests;
  how.levels = m.levels;
  how.columns = m.columns;
  if (m.crossover >= 0) how.crossover = m.crossover;
  if (how.crossover < method{}.crossover) how.call_size = 0;  // a lower crossover reaches every call
  const uint32_t caller = enter_ieee_default(scale_x, scale_y, scale_z, radius, radius_scale);
  const int64_t count =
      fast_count(max_shell, make_ellipsoid(scale_x, scale_y, scale_z, radius, radius_scale), how);
  return leave_to_caller(caller, count);
}

bool avx2_available() noexcept { return cpu_has_avx2(); }

}  // namespace count_reflections_detail
#endif
