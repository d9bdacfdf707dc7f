// SPDX-License-Identifier: MIT
// The method's lemmas, each on its own against brute force: the closed forms
// (one column, its prefix sums, a run of columns with one limit), the exact
// searches (against a linear scan, over every prefix predicate up to length
// 64), the exact fallbacks of the cut stretch (against a linear scan of a
// row, from every estimate their contract allows), the scaling into the
// normal range (every verdict against the unscaled test), and the CPU
// feature decision (over a table of CPUs, this one's path and the
// others').  The headers are the library's own, built under the test-only
// policy, so their invariant checks are live here too.  Each test names the
// step of the proof it checks (doc/proof.md).
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "method/closed_forms.h"
#include "platform/cpu_features.h"
#include "kernel/cut_row.h"
#include "method/ellipsoid.h"
#include "kernel/kernels.h"
#include "method/normal_range.h"
#include "method/searches.h"
#include "testing/testing.h"
#include "column_count.h"
#include "literal_count.h"
#include "support.h"

namespace {

namespace cr = count_reflections_detail;

// ---------------------------------------------------------------------------
// Closed forms, from the odd mapping itself.

// The odd image of a coordinate: U itself when odd, U - 1 when even.
int64_t odd_image(int64_t u) { return (u % 2 != 0) ? u : u - 1; }

// Points Z of [-M, M] whose odd image has magnitude at most c.
int64_t brute_column(int64_t M, int64_t c) {
  int64_t n = 0;
  for (int64_t z = -M; z <= M; ++z) n += (odd_image(z) <= c && odd_image(z) >= -c) ? 1 : 0;
  return n;
}

uint64_t brute_sum_of_min(int64_t n, int64_t m) {
  uint64_t s = 0;
  for (int64_t M = 0; M <= n; ++M) s += static_cast<uint64_t>(M < m ? M : m);
  return s;
}

uint64_t brute_column_prefix(int64_t n, int64_t c) {
  uint64_t s = 0;
  for (int64_t M = 0; M <= n; ++M) s += static_cast<uint64_t>(brute_column(M, c));
  return s;
}

// A run of pairs with heights K_first, K_first - 2, ..., K_last: each pair
// of odd magnitudes has the five column heights K + 2 .. K - 2 with the
// multiplicities 1, 4, 6, 4, 1 of its x and y preimages.
uint64_t brute_run(int64_t K_first, int64_t K_last, int64_t c) {
  static const int weight[5] = {1, 4, 6, 4, 1};
  uint64_t s = 0;
  for (int64_t K = K_first; K >= K_last; K -= 2)
    for (int e = 0; e < 5; ++e) s += static_cast<uint64_t>(weight[e] * brute_column(K + 2 - e, c));
  return s;
}

// Step 2: the sums of min(M, m) that one column's prefix sums are made of.
TEST(ClosedForms, SumOfMin) {
  for (int64_t n = -3; n <= 40; ++n)
    for (int64_t m = 0; m <= 40; ++m)
      ASSERT_EQ(static_cast<uint64_t>(cr::sum_of_min(n, m)), brute_sum_of_min(n, m)) << "n " << n << " m " << m;
}

// Step 2: one column, and the prefix sums of its heights.
TEST(ClosedForms, OneColumnAndItsPrefix) {
  for (int64_t c = 1; c <= 41; c += 2)
    for (int64_t M = -3; M <= 50; ++M) {
      ASSERT_EQ(cr::column(M, c), M < 0 ? 0 : brute_column(M, c)) << "M " << M << " c " << c;
      ASSERT_EQ(static_cast<uint64_t>(cr::column_prefix(M, c)), brute_column_prefix(M, c)) << "n " << M << " c " << c;
    }
}

// Step 3: a run of one limit (its reference sums the five heights of
// step 1).
//
// Every run whose last height is -2 or more, K_last - 3 < 0 included.
TEST(ClosedForms, RunOfOneLimit) {
  for (int64_t c = 1; c <= 31; c += 2)
    for (int64_t K_last = -2; K_last <= 30; ++K_last)
      for (int64_t K_first = K_last; K_first <= 40; K_first += 2)
        ASSERT_EQ(static_cast<uint64_t>(cr::run_points(K_first, K_last, c)), brute_run(K_first, K_last, c))
            << "K_first " << K_first << " K_last " << K_last << " c " << c;
}

// Step 3, its short forms (cut, full, one pair) against the prefixes where the
// sums pass 2^64: the heights and limits of the largest calls.
TEST(ClosedForms, RunOfOneLimitAtTheLargestHeights) {
  constexpr int64_t top = 2147483647;
  struct run {
    int64_t K_first, K_last, c;
  } const runs[] = {
      {top - 1, 4, 1},                  // cut, 2^30 pairs
      {top - 1, 2, 3},                  // crosses c near its end
      {top - 3, 4, top},                // full, 2^30 pairs
      {top - 3, top - 3, top},          // one full pair
      {top - 3, -2, top},               // full, down to below height 0
      {top - 2, -1, top},               // full, down to below height 0, odd heights
      {top - 1, top - 1, top - 2},      // one pair crossing c
      {top - 1, top / 2 + 1, top / 2},  // crosses c at its end
      {top - 1, -2, top / 2},           // crosses c and reaches below 0
  };
  for (const run& r : runs)
    ASSERT_EQ(cr::run_points(r.K_first, r.K_last, r.c), cr::run_points_by_prefixes(r.K_first, r.K_last, r.c))
        << "K_first " << r.K_first << " K_last " << r.K_last << " c " << r.c;
}

// Step 4: the cap.
TEST(ClosedForms, CapIsTheFirstFullColumn) {
  // The cap 2k + 1 is the smallest odd magnitude >= N - 2i - 2j, and a
  // column at or past it is full at every height of the pair.
  for (int64_t n = 0; n <= 30; ++n)
    for (int64_t i = 0; 2 * i <= n; ++i)
      for (int64_t j = 0; 2 * (i + j) <= n; ++j) {
        const int64_t c = 2 * cr::cap_index(n, i, j) + 1;
        ASSERT_GE(c, n - 2 * i - 2 * j) << n << " " << i << " " << j;
        ASSERT_LT(c - 2, n - 2 * i - 2 * j) << n << " " << i << " " << j;
        const int64_t K = n - (2 * i + 1) - (2 * j + 1);
        for (int64_t M = K - 2; M <= K + 2; ++M)
          if (M >= 0) ASSERT_EQ(cr::column(M, c), 2 * M + 1) << n << " " << i << " " << j;
      }
}

// ---------------------------------------------------------------------------
// Searches, against a linear scan: the predicate "index < t" over a domain,
// for every threshold t, every range and every start the contracts allow.

struct prefix {
  int64_t t;  // true below t
  mutable int calls = 0;
  bool operator()(int64_t i) const {
    ++calls;
    return i < t;
  }
};

int64_t linear_last_true(int64_t lo, int64_t hi, int64_t t) {
  int64_t last = lo;
  for (int64_t i = lo; i <= hi; ++i)
    if (i < t) last = i;
  return last;
}

// Step 6: bisection.
TEST(Searches, BisectionFindsTheLastTrue) {
  for (int64_t known_true = -1; known_true < 64; ++known_true)
    for (int64_t known_false = known_true + 1; known_false <= 64; ++known_false)
      for (int64_t t = known_true + 1; t <= known_false; ++t) {  // pred(known_true), !pred(known_false)
        prefix p{t};
        ASSERT_EQ(cr::bisect_last_true(known_true, known_false, p), t - 1)
            << known_true << " " << known_false << " " << t;
      }
}

// Step 6: galloping up.
TEST(Searches, GallopUpFindsTheLastTrue) {
  for (int64_t from = 0; from < 64; ++from)
    for (int64_t to = from; to < 64; ++to)
      for (int64_t t = from + 1; t <= 65; ++t) {  // pred(from)
        prefix p{t};
        ASSERT_EQ(cr::gallop_up(from, to, p), linear_last_true(from, to, t)) << from << " " << to << " " << t;
      }
}

// Step 6: galloping down.
//
// lo is either known true, or the sentinel -1 ("none") below a domain that
// starts at 0, with any threshold from 0 (nothing passes) up.
TEST(Searches, GallopDownFindsTheLastTrue) {
  for (int64_t lo = -1; lo < 64; ++lo)
    for (int64_t from = lo; from < 64; ++from)
      for (int64_t t = lo < 0 ? 0 : lo + 1; t <= 65; ++t) {
        prefix p{t};
        const int64_t expected = t - 1 < from ? (t - 1 < lo ? lo : t - 1) : from;
        ASSERT_EQ(cr::gallop_down(lo, from, p), expected) << lo << " " << from << " " << t;
      }
}

// Step 6: what a search costs (its speed, not its result).
//
// The galloping searches cost about 2 log2 of the distance they cover, so a
// limit found near where the search starts is cheap.
TEST(Searches, GallopingCostsAboutTwiceTheLogOfTheDistance) {
  for (int64_t d = 1; d <= 60; ++d) {
    prefix up{d + 1};
    cr::gallop_up(0, 63, up);
    prefix down{63 - d + 1};
    cr::gallop_down(-1, 63, down);
    int log2 = 0;
    while ((int64_t{1} << (log2 + 1)) <= d) ++log2;
    EXPECT_LE(up.calls, 2 * log2 + 3) << "up, distance " << d;
    EXPECT_LE(down.calls, 2 * log2 + 3) << "down, distance " << d;
  }
}

// A broken invariant aborts, and an aborted process writes no coverage
// counters: in a death test's child, SIGABRT ends the process with exit()
// instead, which writes them.  It dies all the same, with the same message.
void exit_on_abort() {
  std::signal(SIGABRT, [](int) { std::exit(EXIT_FAILURE); });
}

// Steps 6 and 3: the ranges the searches and a run are given.
TEST(SearchesDeathTest, EmptyRangesAreCheckedInTheTestBuild) {
  prefix p{10};
  EXPECT_DEATH({ exit_on_abort(); cr::gallop_up(5, 4, p); }, "gallop_up over an empty range");
  EXPECT_DEATH({ exit_on_abort(); cr::gallop_down(5, 4, p); }, "gallop_down over an empty range");
  EXPECT_DEATH({ exit_on_abort(); cr::run_points(3, 5, 1); }, "a run's heights fall in steps of 2");  // rising
  EXPECT_DEATH({ exit_on_abort(); cr::run_points(5, 4, 1); }, "a run's heights fall in steps of 2");  // odd step
}

// ---------------------------------------------------------------------------
// The cut stretch's exact fallbacks, against a linear scan of the row: from
// every estimate that did not prove itself (it fails, or it passes one step
// past too, or it lies outside the known range), the exact J(k) of a level
// and the exact limit of a column.  The scan's test is written out here,
// every step rounded and stored, in the definition's order for either row
// axis.

// Rows along x (run y, column z), or along z (run x, column y).
struct fallback_row {
  bool z_is_row;
  double row2, run2, column2, threshold;
  int64_t i, m, j_end;
};

double stored_term(double w2, int64_t h) {
  volatile double u = double(2 * h + 1), p = w2 * u, t = p * u;
  return t;
}

bool scanned_inside(const fallback_row& f, int64_t j, int64_t k) {
  volatile double row = stored_term(f.row2, f.i), run = stored_term(f.run2, j), column = stored_term(f.column2, k);
  volatile double first = f.z_is_row ? run + column : row + run;
  volatile double sum = first + (f.z_is_row ? row : column);
  return f.threshold > sum;
}

cr::cut_row as_cut_row(const fallback_row& f) {
  return cr::cut_row{stored_term(f.row2, f.i), f.threshold, f.threshold, f.run2, f.column2, f.m, f.j_end, 0};
}

// The last passing index of a prefix from `from` (known to pass, or -1),
// no further than `to`.
template <class Inside>
int64_t scan_last(int64_t from, int64_t to, Inside&& inside) {
  int64_t last = from;
  while (last < to && inside(last + 1)) ++last;
  return last;
}

int floor_log2(int64_t d) {
  int l = 0;
  while ((int64_t{1} << (l + 1)) <= d) ++l;
  return l;
}

template <bool z_is_row>
void check_fallbacks(const fallback_row& f) {
  const cr::cut_row r = as_cut_row(f);
  uint64_t tests = 0;
  for (const bool counted : {false, true}) {
    cr::knobs.tests = counted ? &tests : nullptr;
    for (int64_t k = 0; k <= f.m - 2; ++k)
      for (int64_t lo = 0; lo <= f.j_end; ++lo) {
        if (!scanned_inside(f, lo, k)) break;  // column lo must pass at k
        for (int64_t hi = lo; hi <= f.j_end; ++hi) {
          const int64_t expected = scan_last(lo, hi, [&](int64_t j) { return scanned_inside(f, j, k); });
          for (int64_t J = 0; J <= hi; ++J) {
            const bool at = scanned_inside(f, J, k);
            if (!(J <= lo || !at || (J < hi && scanned_inside(f, J + 1, k)))) continue;  // J proves itself
            tests = 0;
            ASSERT_EQ(cr::exact_level<z_is_row>(r, k, lo, hi, J, at), expected)
                << "level " << k << " in [" << lo << ", " << hi << "] from " << J << ", z rows " << z_is_row;
            const int64_t d = J <= lo ? expected - lo : (expected > J ? expected - J : J - expected);
            if (counted) EXPECT_LE(tests, uint64_t(2 * floor_log2(d + 1) + 3)) << "level " << k << " from " << J;
          }
        }
      }
    for (int64_t j = 0; j <= f.j_end; ++j)
      for (int64_t hi = 0; hi <= f.m - j - 2; ++hi) {
        const int64_t expected = scan_last(-1, hi, [&](int64_t kk) { return scanned_inside(f, j, kk); });
        for (int64_t k = 0; k <= hi + 2; ++k) {
          const bool at = scanned_inside(f, j, k);
          if (!(k > hi || !at || (k < hi && scanned_inside(f, j, k + 1)))) continue;  // k proves itself
          tests = 0;
          ASSERT_EQ(cr::exact_column<z_is_row>(r, j, hi, k, at), expected)
              << "column " << j << " in [-1, " << hi << "] from " << k << ", z rows " << z_is_row;
          const int64_t d = k > hi ? hi - expected : (expected > k ? expected - k : k - expected);
          if (counted) EXPECT_LE(tests, uint64_t(2 * floor_log2(d + 1) + 3)) << "column " << j << " from " << k;
        }
      }
  }
  cr::knobs.tests = nullptr;
}

// Step 13: the exact fallbacks.
//
// Rows whose staircases fall steeply and gently, along either row axis,
// some with rounding in every term.
TEST(CutRow, ExactFallbacksFindTheScannedLimits) {
  const std::vector<fallback_row> rows = {
      {false, 1, 1, 1, 700.5, 2, 30, 26},
      {false, 1.3, 0.7, 2.9, 1500.25, 1, 35, 33},
      {false, 0.9, 3.1, 0.11, 900, 0, 40, 17},
      {true, 1.7, 0.4, 1.2, 1100.75, 3, 36, 30},
      {true, 0.3, 2.2, 0.6, 640.1, 5, 32, 16},
  };
  for (const fallback_row& f : rows) {
    if (f.z_is_row) check_fallbacks<true>(f);
    else check_fallbacks<false>(f);
  }
}

// Steps 11 and 14: a stretch starts at a cut column.
//
// A stretch starts at a cut column, with a limit from 0 to m - j0 - 3: the
// test-only build refuses any other start, in either kernel.
TEST(CutRowDeathTest, AStretchStartsAtACutColumn) {
  const fallback_row f{false, 1, 1, 1, 700.5, 2, 30, 26};
  const cr::cut_row r = as_cut_row(f);
  for (const cr::kernel k : cr::kernels_available()) {
    EXPECT_DEATH({ exit_on_abort(); cr::cut_stretch_by(k, false, r, 4, -1); }, "a stretch starts at a cut column")
        << cr::kernel_name(k);
    EXPECT_DEATH({ exit_on_abort(); cr::cut_stretch_by(k, true, r, 4, f.m - 4 - 2); }, "a stretch starts at a cut column")
        << cr::kernel_name(k);
  }
}

// ---------------------------------------------------------------------------
// The scaling into the normal range keeps every verdict of the test: over
// ellipsoids with one, two or three subnormal squared weights (or none),
// and thresholds subnormal, zero, normal, so large that the scale is cut
// short, DBL_MAX, infinite and NaN, at points near each one's boundary and
// at the extremes, the scaled test against the unscaled one.  Without a
// subnormal weight the ellipsoid is left as it is; a finite threshold stays
// finite; every field is scaled by one power of two.

// Step 7: the scaling into the normal range.
TEST(NormalRange, ScalingKeepsEveryVerdict) {
  const double sub = 0x1.3p-1060, least = 0x1p-1074, big = std::numeric_limits<double>::max();
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  const std::vector<std::vector<double>> weights = {
      {1, 1.3, 0.7},      {sub, 1, 1},    {1, sub, 1},          {1, 1, sub},  {sub, 3 * sub, 1},
      {1, sub, least},    {sub, sub, sub}, {least, 7 * least, sub}, {0, sub, 1e-300}, {sub, 0, 0},
  };
  const std::vector<double> thresholds = {0x1p-1070, 1e-315, 0, 1e-300, 1e-200, 1, 1e10, 1e290, 0x1.8p980, big, inf, nan};
  std::mt19937_64 rng(0x6e6f726d);
  for (const std::vector<double>& w : weights)
    for (const double T : thresholds) {
      const cr::ellipsoid e{w[0], w[1], w[2], T};
      const cr::ellipsoid s = cr::in_normal_range(e);
      const bool any_subnormal = std::fpclassify(w[0]) == FP_SUBNORMAL || std::fpclassify(w[1]) == FP_SUBNORMAL ||
                                 std::fpclassify(w[2]) == FP_SUBNORMAL;
      char what[160];
      std::snprintf(what, sizeof what, "weights %a %a %a, threshold %a", w[0], w[1], w[2], T);
      if (!any_subnormal) {
        EXPECT_TRUE(std::memcmp(&s, &e, sizeof s) == 0) << what << ": scaled without a subnormal weight";
        continue;
      }
      if (std::isfinite(T)) EXPECT_TRUE(std::isfinite(s.threshold)) << what;
      // The factor, from a field that stays finite (each is exact: a
      // power of two times a double), and every field scaled by it.
      const double before[4] = {T, e.sx2, e.sy2, e.sz2}, after[4] = {s.threshold, s.sx2, s.sy2, s.sz2};
      double factor = 1;
      for (int a = 3; a >= 0; --a)
        if (before[a] > 0 && std::isfinite(before[a]) && std::isfinite(after[a])) factor = after[a] / before[a];
      int exponent = 0;
      std::frexp(factor, &exponent);
      EXPECT_EQ(factor, std::ldexp(1.0, exponent - 1)) << what << ": not a power of two";
      EXPECT_LE(factor, 0x1p64) << what;
      for (int a = 0; a < 4; ++a)
        if (!std::isnan(before[a])) EXPECT_EQ(after[a], before[a] * factor) << what << ", field " << a;
      // It scales whenever the threshold leaves room, and by enough: with
      // room for the whole 2^64, every non-zero weight becomes normal.
      if (T < 0x1p1023) EXPECT_GE(factor, 2.0) << what << ": a subnormal weight left unscaled";
      if (T <= 0x1p959)
        for (int a = 1; a < 4; ++a)
          if (before[a] > 0) EXPECT_GE(after[a], 0x1p-1022) << what << ", weight " << a << " still subnormal";
      // Odd magnitudes near the boundary along each axis, and at the extremes.
      auto odd_near = [&](double reach) {
        if (!(reach < 4e9)) reach = 4e9;
        double u = std::floor(reach);
        if (std::fmod(u, 2.0) == 0) u -= 1;
        return u < 1 ? 1.0 : u;
      };
      std::vector<double> points = {1, 3, 4294967295.0};
      for (int trial = 0; trial < 400; ++trial) {
        double u[3];
        const int solved = int(rng() % 3);
        for (int a = 0; a < 3; ++a) {
          const double reach = (&e.sx2)[a] > 0 ? std::sqrt(T / (&e.sx2)[a]) : 4e9;
          u[a] = odd_near(reach * double(rng() % 1000) / 1000.0);
        }
        const double* wv = &e.sx2;
        const double rest = T - (solved == 0 ? 0 : wv[0] * u[0] * u[0]) - (solved == 1 ? 0 : wv[1] * u[1] * u[1]) -
                            (solved == 2 ? 0 : wv[2] * u[2] * u[2]);
        const double edge = wv[solved] > 0 && rest > 0 ? std::sqrt(rest / wv[solved]) : 1;
        for (const double step : {-4.0, -2.0, 0.0, 2.0, 4.0}) {
          u[solved] = odd_near(edge) + step;
          if (u[solved] < 1) continue;
          EXPECT_EQ(cr::strictly_inside(s, u[0], u[1], u[2]), cr::strictly_inside(e, u[0], u[1], u[2]))
              << what << " at " << u[0] << ", " << u[1] << ", " << u[2];
        }
      }
      for (const double x : points)
        for (const double y : points)
          for (const double z : points)
            EXPECT_EQ(cr::strictly_inside(s, x, y, z), cr::strictly_inside(e, x, y, z)) << what << " at " << x << ", "
                                                                                         << y << ", " << z;
    }
}

// ---------------------------------------------------------------------------
// The mirror: with one squared weight along x and y, the count takes half of
// the (x, y) pairs and doubles them (rows along x from their diagonal on, or
// rows along z up to their diagonal).  Against the literal enumeration, by
// every path (the product's gates, the run loop alone, every stretch forced
// to each kernel), on shapes with equal weights and with weights one ulp
// apart, which must take the path of any other shape: as many exact tests
// with the mirror as without it.

struct mirror_shape {
  const char* what;
  double sx, sy, sz;
  double unit;     // the radius at which the octahedron's shell n is about n units out
  bool mirrored;   // the squared weights along x and y are equal
};

const std::vector<mirror_shape>& mirror_shapes() {
  static const std::vector<mirror_shape> shapes = {
      {"sphere: rows along x", 1, 1, 1, 1, true},
      {"square floor, long z: rows along x", 1, 1, 0.6, 1, true},
      {"square floor, flat z: rows along z", 1, 1, 1.7, 1, true},
      {"one weight's sign flipped", -1.3, 1.3, 2.1, 1.3, true},
      {"both signs flipped, rows along x", -0.8, -0.8, 0.5, 0.8, true},
      {"the next double up along y", 1, 0x1.0000000000001p0, 1.7, 1, false},
      {"the next double down along x", 0x1.4cccccccccccbp0, 1.3, 0.6, 1.3, false},
      {"subnormal squares, rows along z", 0x1p-530, 0x1p-530, 0x1.8p-530, 0x1p-530, true},
      {"subnormal squares, rows along x", 0x1.3p-531, 0x1.3p-531, 0x1p-532, 0x1.3p-531, true},
      // Weights one ulp apart whose squares round to one subnormal: equal
      // as squared, so mirrored; and weights whose squares differ.
      {"subnormal squares from weights one ulp apart", 0x1p-530, 0x1.0000000000001p-530, 0x1.8p-530, 0x1p-530, true},
      {"subnormal squares one step apart", 0x1p-530, 0x1.01p-530, 0x1.8p-530, 0x1p-530, false},
      {"no weight along x and y", 0, 0, 1, 1, true},
      // Flat: rows along z, or (with rows along x forced) diagonals whose
      // limits are 0 for several rows, and stretches whose lowest split is 1.
      {"a flat square floor", 1, 1, 3.5, 1, true},
      {"no weight along z", 1, 1, 0, 1, true},
  };
  return shapes;
}

// The paths a call can take: the product's gates (kernel and switch as the
// product chooses), the run loop alone, and every stretch forced to each
// kernel this machine runs; each mirrored at every size (the product
// mirrors from max_shell 64, policy.h's mirrored_from), so that the
// literal enumeration reaches the mirror.
std::vector<std::pair<std::string, cr::testing_method>> every_path() {
  std::vector<std::pair<std::string, cr::testing_method>> paths = {{"the product's gates", cr::testing_method{}}};
  cr::testing_method alone;
  alone.choice = cr::kernel::run_loop_alone;
  paths.push_back({"the run loop alone", alone});
  for (const cr::kernel k : cr::kernels_available())
    paths.push_back({std::string("every stretch to ") + cr::kernel_name(k), cr::every_stretch_forced(k)});
  for (auto& path : paths) path.second.mirrored_from = 0;
  // And each with mirrored rows along x wherever z may be the row.
  const size_t every_axis = paths.size();
  for (size_t p = 0; p < every_axis; ++p) {
    paths.push_back({paths[p].first + ", rows along x", paths[p].second});
    paths.back().second.mirror_rows_along_x = 0;
  }
  return paths;
}

// The exact tests a call makes with this method.
uint64_t tests_made(cr::testing_method how, int32_t n, const mirror_shape& s, double radius, double radius_scale) {
  uint64_t tests = 0;
  how.tests = &tests;
  cr::count_with(how, n, s.sx, s.sy, s.sz, radius, radius_scale);
  return tests;
}

// Step 18: the mirror counts as the literal enumeration does.
TEST(Mirror, HalfThePairsCountAsEveryPair) {
  const double inf = std::numeric_limits<double>::infinity();
  for (const mirror_shape& s : mirror_shapes())
    for (const int32_t n : {0, 1, 2, 5, 12, 31, 48})
      for (const double size : {0.3, 0.55, 0.8, 1.2, 1.9}) {
        // Radii from the inside of the octahedron to past its corners, one
        // of them as two factors, and an infinite one at n 31.
        const double radius = n == 31 && size == 1.9 ? inf : (n + 1.5) * size * s.unit;
        const double radius_scale = size == 0.8 ? 1.0 / 3.0 : 1.0;
        const double scaled_radius = size == 0.8 ? radius * 3.0 : radius;
        const int64_t expected = literal::count(n, s.sx, s.sy, s.sz, scaled_radius, radius_scale);
        for (const auto& path : every_path()) {
          const int64_t got = cr::count_with(path.second, n, s.sx, s.sy, s.sz, scaled_radius, radius_scale);
          EXPECT_EQ(got, expected) << s.what << " by " << path.first << ": count_with(" << n << ", " << std::hexfloat
                                   << s.sx << ", " << s.sy << ", " << s.sz << ", " << scaled_radius << ", "
                                   << radius_scale << ")" << std::defaultfloat;
        }
      }
}

// Step 18: the mirror only where the squared weights are equal, and there it
// saves work: fewer exact tests once the rows are long; elsewhere exactly
// the tests of the path without it.  And with the product's knobs, only
// from max_shell 64 on.
TEST(Mirror, TakenOnlyWhereTheWeightsAreEqual) {
  const mirror_shape sphere = mirror_shapes()[0];
  cr::testing_method every_pair;
  every_pair.mirrors = false;
  for (const int32_t n : {63, 64}) {
    const double radius = 0.75 * n;
    if (n < cr::product_policy::mirrored_from()) {
      EXPECT_EQ(tests_made({}, n, sphere, radius, 1.0), tests_made(every_pair, n, sphere, radius, 1.0))
          << "a sphere at max_shell " << n << ", below the product's mirrored_from: not mirrored";
    } else {
      EXPECT_LT(tests_made({}, n, sphere, radius, 1.0), tests_made(every_pair, n, sphere, radius, 1.0))
          << "a sphere at max_shell " << n << ", at the product's mirrored_from: mirrored";
    }
  }
  for (const mirror_shape& s : mirror_shapes())
    for (const auto& path : every_path()) {
      const int32_t n = 48;
      const double radius = 0.75 * n * s.unit;
      cr::testing_method without = path.second;
      without.mirrors = false;
      const uint64_t with_mirror = tests_made(path.second, n, s, radius, 1.0);
      const uint64_t every_pair = tests_made(without, n, s, radius, 1.0);
      if (!s.mirrored) {
        EXPECT_EQ(with_mirror, every_pair) << s.what << " by " << path.first << ": not mirrored, not the same path";
      } else if (s.sx != 0 && s.sz != 0) {
        EXPECT_LT(with_mirror, every_pair) << s.what << " by " << path.first << ": mirrored, but no test saved";
      }
    }
}

// Step 18 at the kernels' sizes, where whole blocks run and the stretches
// end at the diagonal: against the column count, by every path, with the
// threshold aimed at diagonal points (a, a, c) and a few ulps either side.
TEST(Mirror, AtTheKernelsSizesOnTheDiagonal) {
  std::mt19937_64 rng(test_support::seed(0x4d1a90));
  int calls = 0;
  for (const mirror_shape& s : mirror_shapes()) {
    if (!s.mirrored || s.sx == 0 || s.sz == 0) continue;
    for (const int32_t n : {150, 420}) {
      for (int point = 0; point < 6; ++point) {
        // A diagonal point of odd magnitudes (a, a, c) well inside the
        // octahedron, and the threshold at its sum, rounded as the
        // definition has it.
        const double a = 2.0 * double(rng() % (n / 5)) + 1.0, c = 2.0 * double(rng() % (n / 5)) + 1.0;
        const double w2 = s.sx * s.sx, z2 = s.sz * s.sz;
        const double sum = (w2 * a * a + w2 * a * a) + z2 * c * c;
        for (int ulps = -2; ulps <= 2; ++ulps) {
          double target = sum;
          for (int u = 0; u < (ulps < 0 ? -ulps : ulps); ++u) target = std::nextafter(target, ulps < 0 ? 0.0 : 1e308);
          const double radius = std::sqrt(target);
          const int64_t expected = column::count(n, s.sx, s.sy, s.sz, radius, 1.0);
          for (const auto& path : every_path()) {
            const int64_t got = cr::count_with(path.second, n, s.sx, s.sy, s.sz, radius, 1.0);
            EXPECT_EQ(got, expected) << s.what << " by " << path.first << " at (" << a << ", " << a << ", " << c
                                     << "): count_with(" << n << ", " << std::hexfloat << s.sx << ", " << s.sy << ", "
                                     << s.sz << ", " << radius << ", 0x1p+0)" << std::defaultfloat;
          }
          ++calls;
        }
      }
    }
  }
  EXPECT_GT(calls, 100);
}

// ---------------------------------------------------------------------------
// The CPU feature decision.

constexpr uint32_t osxsave = 1u << 27, avx = 1u << 28, avx2 = 1u << 5;
constexpr uint32_t avx512f = 1u << 16, avx512vl = 1u << 31, avx512 = avx2 | avx512f | avx512vl;
constexpr uint32_t zmm_state = 0xE7;  // x87, SSE, AVX, opmask, ZMM_Hi256, Hi16_ZMM

struct cpu_case {
  const char* what;
  uint32_t leaf1_ecx, xcr0, leaf7_ebx;
  bool usable;        // AVX2
  bool avx512_usable;
  bool xcr0_read, leaf7_read;  // what the reader may ask for
};

const std::vector<cpu_case>& cpu_cases() {
  static const std::vector<cpu_case> cases = {
      {"every bit present", osxsave | avx, zmm_state, avx512, true, true, true, true},
      {"AVX2 and its state only", osxsave | avx, 0x7, avx2, true, false, true, true},
      {"x87, SSE and AVX state only", osxsave | avx, 0x6, avx2, true, false, true, true},
      {"AVX-512 without OS support of ZMM", osxsave | avx, 0x7, avx512, true, false, true, true},
      {"AVX-512 without the opmask state", osxsave | avx, zmm_state & ~(1u << 5), avx512, true, false, true, true},
      {"AVX-512 without the ZMM_Hi256 state", osxsave | avx, zmm_state & ~(1u << 6), avx512, true, false, true,
       true},
      {"AVX-512 without the Hi16_ZMM state", osxsave | avx, zmm_state & ~(1u << 7), avx512, true, false, true, true},
      {"AVX-512F without VL", osxsave | avx, zmm_state, avx2 | avx512f, true, false, true, true},
      {"AVX-512VL without F", osxsave | avx, zmm_state, avx2 | avx512vl, true, false, true, true},
      {"AVX-512 without AVX2", osxsave | avx, zmm_state, avx512f | avx512vl, false, false, true, true},
      {"ZMM state without YMM", osxsave | avx, zmm_state & ~(1u << 2), avx512, false, false, true, false},
      {"no OSXSAVE: XGETBV would fault", avx, zmm_state, avx512, false, false, false, false},
      {"AVX without OS support of YMM", osxsave | avx, 0x3, avx2, false, false, true, false},
      {"AVX without OS support of XMM", osxsave | avx, 0x5, avx2, false, false, true, false},
      {"AVX2 without AVX", osxsave, 0x7, avx2, false, false, true, false},
      {"AVX but no AVX2", osxsave | avx, 0x7, 0, false, false, true, true},
      {"nothing", 0, 0, 0, false, false, false, false},
  };
  return cases;
}

// Not a step of the proof: whether AVX2 and AVX-512 may run.
// widest_lanes: 2 for AVX-512, 1 for AVX2, 0 for SSE2 alone.
int widest_expected(const cpu_case& c) { return c.avx512_usable ? 2 : c.usable ? 1 : 0; }

TEST(CpuFeatures, DecisionOverATableOfCpus) {
  for (const cpu_case& c : cpu_cases()) {
    const cr::cpu_words w{c.leaf1_ecx, c.xcr0, c.leaf7_ebx};
    EXPECT_EQ(cr::avx2_usable(w), c.usable) << c.what;
    EXPECT_EQ(cr::avx512_usable(w), c.avx512_usable) << c.what;
    EXPECT_EQ(cr::widest_lanes(w), widest_expected(c)) << c.what;
  }
}

// What a call may take of the widest lane set: all of it, AVX2 at most with
// AVX-512 refused, SSE2 alone with AVX2 refused.
TEST(CpuFeatures, AllowedLanesNarrowTheWidest) {
  struct narrowing {
    int widest;
    bool refuses_avx2, refuses_avx512;
    int allowed;
  } const cases[] = {{2, false, false, 2}, {2, false, true, 1}, {2, true, false, 0}, {2, true, true, 0},
                     {1, false, false, 1}, {1, false, true, 1}, {1, true, false, 0}, {0, false, false, 0},
                     {0, false, true, 0},  {0, true, true, 0}};
  for (const narrowing& c : cases)
    EXPECT_EQ(cr::allowed_lanes(c.widest, c.refuses_avx2, c.refuses_avx512), c.allowed)
        << "widest " << c.widest << ", AVX2 refused " << c.refuses_avx2 << ", AVX-512 refused " << c.refuses_avx512;
}

// A CPU played by the test: the words it reports, and which it was asked.
struct played_cpu {
  const cpu_case& c;
  bool& asked_xcr0;
  bool& asked_leaf7;
  uint32_t leaf1_ecx() const { return c.leaf1_ecx; }
  uint32_t xcr0() const {
    asked_xcr0 = true;
    return c.xcr0;
  }
  uint32_t leaf7_ebx() const {
    asked_leaf7 = true;
    return c.leaf7_ebx;
  }
};

// Not a step of the proof: whether AVX2 may run.
TEST(CpuFeatures, ReadsEachWordOnlyWhenAllowed) {
  for (const cpu_case& c : cpu_cases()) {
    bool asked_xcr0 = false, asked_leaf7 = false;
    const cr::cpu_words w = cr::read_cpu_words(played_cpu{c, asked_xcr0, asked_leaf7});
    EXPECT_EQ(asked_xcr0, c.xcr0_read) << c.what;
    EXPECT_EQ(asked_leaf7, c.leaf7_read) << c.what;
    EXPECT_EQ(cr::avx2_usable(w), c.usable) << c.what;
    EXPECT_EQ(cr::widest_lanes(w), widest_expected(c)) << c.what;
  }
}

// Not a step of the proof: whether AVX2 may run.
//
// A word the reader may not ask for is 0, as cpu_features.h promises: the
// words hold what this CPU reported and nothing else.
TEST(CpuFeatures, WordsNotReadAreZero) {
  for (const cpu_case& c : cpu_cases()) {
    bool asked_xcr0 = false, asked_leaf7 = false;
    const cr::cpu_words w = cr::read_cpu_words(played_cpu{c, asked_xcr0, asked_leaf7});
    EXPECT_EQ(w.leaf1_ecx, c.leaf1_ecx) << c.what;
    EXPECT_EQ(w.xcr0, c.xcr0_read ? c.xcr0 : 0u) << c.what;
    EXPECT_EQ(w.leaf7_ebx, c.leaf7_read ? c.leaf7_ebx : 0u) << c.what;
  }
}

}  // namespace
