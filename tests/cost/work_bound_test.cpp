// SPDX-License-Identifier: MIT
// The method's work, counted by the test-only build and bounded here, so
// that a change that only slows the count fails a test with no timing
// involved: exact tests and kernel units per cut column on the benchmark's
// cut shapes, the kernels engaged where they serve and absent where they
// do not, and the slow paths (an infinite threshold, subnormal weights)
// served by the kernels like any other shape.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <limits>
#include <random>
#include <string>
#include <vector>


#include "count_reflections.h"  // the work bound a host computes before its call
#include "support.h"
#include "method/searches.h"  // the galloping searches, whose tests the bounds count
#include "testing/testing.h"

namespace {

using namespace test_support;
namespace cr = count_reflections_detail;

// Columns that the ellipsoid, not the octahedron, ends: a pair of odd
// magnitudes (a, b), rows along x, whose column is neither empty nor full
// (its limit is at least 1 and below the cap).  By a plain search of every
// column.
uint64_t cut_columns(const call& c) {
  const double threshold = [&] {
    volatile double r = c.radius * c.radius_scale;
    volatile double t = r * r;
    return t;
  }();
  auto inside = [&](int64_t i, int64_t j, int64_t k) {
    return threshold > sum_at(c.scale_x, c.scale_y, c.scale_z, double(2 * i + 1), double(2 * j + 1), double(2 * k + 1));
  };
  const int64_t n = c.max_shell;
  uint64_t cut = 0;
  for (int64_t i = 0; 2 * i <= n; ++i)
    for (int64_t j = 0; 2 * i + 2 * j <= n; ++j) {
      if (!inside(i, j, 0)) break;
      if (!inside(i, j, (n - 2 * i - 2 * j) / 2)) ++cut;
    }
  return cut;
}

struct work {
  int64_t count;
  uint64_t tests = 0, levels = 0, columns = 0;
  uint64_t units() const { return levels + columns; }
};

// The count and its work under the knobs of `m` (its counters are set here).
work measure_with(cr::testing_method m, const call& c) {
  work w{0};
  m.tests = &w.tests;
  m.levels = &w.levels;
  m.columns = &w.columns;
  w.count = cr::count_with(m, c.max_shell, c.scale_x, c.scale_y, c.scale_z, c.radius, c.radius_scale);
  return w;
}

work measure(const call& c, cr::kernel kernel = cr::kernel::automatic) {
  cr::testing_method m;
  m.choice = kernel;
  return measure_with(m, c);
}

// The benchmark's cut shapes (rows along x: each reaches least far along x).
std::vector<call> cut_shapes() {
  std::vector<call> shapes;
  for (const int32_t n : {1000, 4000}) {
    shapes.push_back({n, 1, 1, 1, n / 1.8, 1});           // sphere just inside the octahedron
    shapes.push_back({n, 1, 0.999, 0.996, 0.58 * n, 1});  // grazing the faces
  }
  return shapes;
}

TEST(WorkBounds, TestsAndUnitsPerCutColumn) {
  for (const call& c : cut_shapes()) {
    const double cut = double(cut_columns(c));
    const work w = measure(c);
    ASSERT_GT(cut, 1000.0) << describe(c);
    EXPECT_EQ(w.count, measure(c, cr::kernel::run_loop_alone).count) << describe(c);
    EXPECT_LE(w.tests / cut, 1.3) << describe(c) << ": exact tests per cut column";
    EXPECT_LE(w.units() / cut, 0.6) << describe(c) << ": kernel units per cut column";
    // At most 0.65 of the run loop alone's tests (about 2 a cut column).
    EXPECT_LE(w.tests, 0.65 * double(measure(c, cr::kernel::run_loop_alone).tests)) << describe(c);
  }
}

// Where the ellipsoid cuts many columns the kernels take part; where it
// cuts none (it holds the octahedron, or an axis is unbounded, or the call
// is small) they stay out.
TEST(WorkBounds, KernelsEngageWhereTheyServe) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const double edge = std::sqrt(std::numeric_limits<double>::max()) / 300;
  const std::vector<call> served = {
      {400, 1, 1, 1, 400 / 1.8, 1},
      {1000, 1, 1.3, 0.7, 1000, 1},
      {600, edge, edge, edge, inf, 1},                       // the overflow boundary
      {600, 1e-160, 1e-160, 1e-160, 1e-160 * 300, 1},        // subnormal weights, rescaled
  };
  for (const call& c : served) EXPECT_GT(measure(c).units(), 100u) << describe(c);
  const std::vector<call> not_served = {
      {1000, 1, 1, 1, inf, 1},        // the ellipsoid holds the octahedron
      {1000, 1, 1.3, 0, 1000, 1},     // an unbounded axis: every column full
      {20, 1, 1, 1, 11, 1},           // too small for a stretch to pay
      {2147483647, 1, 1, 1, 2, 1},    // bounded, tiny
  };
  for (const call& c : not_served) EXPECT_EQ(measure(c).units(), 0u) << describe(c);
}

// Where the kernels take part they cost no more exact tests than the run
// loop alone (within 1%: a unit's two tests are cheaper than a search's),
// even on shapes with few cut columns: no stretch is handed a row whose
// first run already reaches the near-cap band, or that ends within the
// shortest stretch.
TEST(WorkBounds, KernelsNeverAddTests) {
  const std::vector<call> shapes = {
      {400, 0.9, 1.1, 1.3, 400, 1}, {400, 1, 1.3, 0.7, 400, 1}, {1000, 1, 0.05, 3, 1000, 1},
      {1000, 1, 1, 1, 650, 1},      {400, 1, 1, 1, 260, 1},
  };
  for (const call& c : shapes) {
    const work with = measure(c), alone = measure(c, cr::kernel::run_loop_alone);
    EXPECT_EQ(with.count, alone.count) << describe(c);
    EXPECT_LE(double(with.tests), 1.01 * double(alone.tests)) << describe(c) << " (" << with.units() << " units)";
  }
}

// The slow paths cost no more exact tests per unit of count than the
// normal sphere they mirror: the kernels' estimates serve them too.
TEST(WorkBounds, SlowPathsCostWhatTheSphereCosts) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const int32_t R = 300;
  const work sphere = measure({2 * R, 1, 1, 1, double(R), 1});
  const double edge = std::sqrt(std::numeric_limits<double>::max()) / R;
  const work overflow = measure({2 * R, edge, edge, edge, inf, 1});
  const work subnormal = measure({2 * R, 1e-160, 1e-160, 1e-160, 1e-160 * R, 1});
  EXPECT_LE(overflow.tests, sphere.tests + sphere.tests / 4) << "overflow boundary";
  EXPECT_LE(subnormal.tests, sphere.tests + sphere.tests / 4) << "subnormal weights";
}

// The call-size gate at its edge: rows along x and runs along y reaching 63
// and 63 half-indices make (63 + 1) * (63 + 1) = 4096, the product's
// smallest call for the kernels, and engage them; reaching 62 and 64 make
// 63 * 65 = 4095, and keep them out.  Every stretch forced (the knobs the
// kernel tests use) opens the gate for that call and for a far smaller one,
// and so does the call-size knob at 0, alone, for the call just below.
// (The sphere at the edge is mirrored, its rows taken to their diagonals:
// some 80 units where every pair would take 160.)
TEST(WorkBounds, CallSizeGateAtItsEdge) {
  const call at_the_edge{200, 1, 1, 1, 128, 1};          // reaches 63, 63, 63
  const call one_below{200, 1.03, 1, 1, 130, 1};         // reaches 62, 64, 64
  const call small{80, 1, 1, 1, 40, 1};                  // reaches 19, 19, 19
  EXPECT_GT(measure(at_the_edge).units(), 50u) << describe(at_the_edge);
  EXPECT_EQ(measure(one_below).units(), 0u) << describe(one_below);
  EXPECT_EQ(measure(small).units(), 0u) << describe(small);
  for (const call& c : {one_below, small}) {
    const work w = measure_with(cr::every_stretch_forced(cr::kernel::automatic), c);
    EXPECT_EQ(w.count, measure(c).count) << describe(c);
    EXPECT_GT(w.units(), 50u) << describe(c) << " with every stretch forced";
  }
  cr::testing_method m;
  m.call_size = 0;
  EXPECT_GT(measure_with(m, one_below).units(), 100u) << describe(one_below) << " with the call size at 0";
}

// A unit whose estimate misses falls back to a galloping search from the
// estimate, so a miss of one costs a test or two more, not a search of the
// whole run: with every estimate one off (either way), the kernels' extra
// exact tests, per unit, stay between 0.5 (the misses are there, and the
// skew reaches them) and 1.6 (measured: 0.85 to 1.37; a search from the
// run's known end instead costs 1.9 to 2.5).
TEST(WorkBounds, AMissOfOneCostsATestOrTwo) {
  std::vector<cr::kernel> kernels = {cr::kernel::sse2};
  if (cr::avx2_available()) kernels.push_back(cr::kernel::avx2);
  if (cr::avx512_available()) kernels.push_back(cr::kernel::avx512);
  for (const call& c : {call{400, 1, 1, 1, 400 / 1.8, 1}, call{400, 1, 1, 1, 260, 1}})
    for (const cr::kernel kernel : kernels) {
      auto with_skew = [&](int64_t skew) {
        cr::testing_method m = cr::every_stretch_forced(kernel);
        m.skew = skew;
        return measure_with(m, c);
      };
      const work exact = with_skew(0);
      for (const int64_t skew : {1, -1}) {
        const work missed = with_skew(skew);
        EXPECT_EQ(missed.count, exact.count) << describe(c);
        ASSERT_EQ(missed.units(), exact.units()) << describe(c);
        const double extra = (double(missed.tests) - double(exact.tests)) / double(exact.units());
        EXPECT_GE(extra, 0.5) << describe(c) << ", kernel " << static_cast<int>(kernel) << ", skew " << skew;
        EXPECT_LE(extra, 1.6) << describe(c) << ", kernel " << static_cast<int>(kernel) << ", skew " << skew;
      }
    }
}

// Rows go along the axis the ellipsoid reaches least far, whatever its
// label: under the six orders of the same three weights the count is the
// same, and so, within 2%, are its exact tests (measured: 0.2%; rows along
// the wrong axis cost 5 to 14% more on these shapes).
TEST(WorkBounds, RowsAlongTheAxisReachedLeast) {
  for (const call& shape : {call{600, 1, 1.6, 2.5, 290, 1}, call{400, 1, 1.1, 1.25, 250, 1}}) {
    std::vector<double> w = {shape.scale_x, shape.scale_y, shape.scale_z};
    std::vector<work> seen;
    do {
      const call c{shape.max_shell, w[0], w[1], w[2], shape.radius, 1};
      seen.push_back(measure(c));
      EXPECT_EQ(seen.back().count, seen.front().count) << describe(c);
    } while (std::next_permutation(w.begin(), w.end()));
    uint64_t fewest = seen.front().tests, most = fewest;
    for (const work& s : seen) {
      fewest = std::min(fewest, s.tests);
      most = std::max(most, s.tests);
    }
    EXPECT_LE(double(most), 1.02 * double(fewest)) << describe(shape) << " and its axes permuted";
  }
}

// The counters the bounds above rest on count every test: each unit a
// kernel estimates makes its exact test at the estimate and one step past
// it, so there are at least two tests a unit (the run loop's and the
// fallbacks' come on top).
TEST(WorkBounds, EveryUnitMakesItsTwoTests) {
  for (const call& c : cut_shapes()) {
    const work w = measure(c);
    ASSERT_GT(w.units(), 1000u) << describe(c);
    EXPECT_GE(w.tests, 2 * w.units()) << describe(c);
  }
}

// The run loop alone (the method the kernels are checked against, and the
// one small calls use) costs about two exact tests a cut column on the
// benchmark's cut shapes (measured: 2.03 to 2.07; 2.7 if a run's search for
// its limit started at the level the run before failed at, not below it).
TEST(WorkBounds, TheRunLoopAloneMakesAboutTwoTestsACutColumn) {
  for (const call& c : cut_shapes()) {
    const double cut = double(cut_columns(c));
    const work alone = measure(c, cr::kernel::run_loop_alone);
    EXPECT_LE(alone.tests / cut, 2.2) << describe(c) << ": exact tests per cut column";
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// The public header's work bound (count_reflections_work_bound), in
// instructions.  Its firm check is callgrind's count of every call of
// work_bound_calls.txt on both kernel paths (work_bound_instructions.py);
// here, without valgrind, the counters of the test-only build: every exact
// test and every unit a kernel estimates is at least one instruction, so
// the bound is never below their sum.

double work_bound(const call& c) {
  return count_reflections_work_bound(c.max_shell, c.scale_x, c.scale_y, c.scale_z, c.radius, c.radius_scale);
}

// On every call of a seeded sweep of shapes (weights spread over a factor
// of 50, radii that cut the octahedron or not, infinite thresholds on the
// overflow boundary, subnormal weights, a zero weight, spheres whose rows
// run along each axis) and on the benchmark's shapes, on both kernels and
// on the run loop alone: the bound covers the exact tests and the units.
TEST(WorkBounds, TheBoundCoversEveryTestAndUnit) {
  std::mt19937_64 random(seed(0x0b0d));
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<call> calls = cut_shapes();
  constexpr double inf = std::numeric_limits<double>::infinity();
  for (const int32_t n : {0, 1, 3, 10, 100, 400, 1000, 4000}) {
    calls.push_back({n, 1, 1.3, 0.7, double(n), 1});  // general
    calls.push_back({n, 1, 0.05, 3, double(n), 1});   // elongated
    calls.push_back({n, 1, 1.3, 0, double(n), 1});    // zero weight
    calls.push_back({n, 1, 1, 1, 0.65 * n, 1});       // cut by the faces
    calls.push_back({n, 1, 1, 1, inf, 1});            // the whole octahedron
  }
  for (int t = 0; t < 600; ++t) {
    const int32_t n = 50 + int32_t(random() % 2500);
    double sx = std::exp(unit(random) * 4 - 2), sy = std::exp(unit(random) * 4 - 2), sz = std::exp(unit(random) * 4 - 2);
    double r = n * std::cbrt(sx * sy * sz) * (0.2 + 1.5 * unit(random)) * (0.3 + unit(random));
    switch (t % 10) {
      case 0: {  // an infinite threshold: the boundary is where the sum overflows
        const double scale = std::sqrt(std::numeric_limits<double>::max()) / r;
        sx *= scale, sy *= scale, sz *= scale, r = inf;
        break;
      }
      case 1: sx *= 1e-160, sy *= 1e-160, sz *= 1e-160, r *= 1e-160; break;  // subnormal squares
      case 2: sz = 0; break;
      case 3: sx = sy = sz = 1, r = n * (0.3 + 0.4 * unit(random)); break;
      default: break;
    }
    calls.push_back({n, sx, sy, sz, r, 1});
  }
  int with_units = 0;
  for (const call& c : calls) {
    const double bound = work_bound(c);
    for (const cr::kernel kernel : {cr::kernel::automatic, cr::kernel::sse2, cr::kernel::run_loop_alone}) {
      const work w = measure(c, kernel);
      EXPECT_LE(double(w.tests + w.units()), bound) << describe(c) << ", kernel " << static_cast<int>(kernel);
      with_units += w.units() > 0 ? 1 : 0;
    }
  }
  EXPECT_GT(with_units, 400);  // the sweep reaches the kernels
}

// The bound is never below its floor, and is finite, on arguments no count
// reaches: a negative max_shell, NaN, infinite weights, a point (1, 1, 1)
// outside.
TEST(WorkBounds, TheBoundHasItsFloorEverywhere) {
  constexpr double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<call> calls = {{-1, 1, 1, 1, 10, 1},   {400, nan, 1, 1, 300, 1}, {400, inf, 1, 1, 300, 1},
                                   {400, 1, 1, 1, 1, 1},   {400, 1, 1, 1, nan, 1},   {400, 1, 1, 1, -inf, 1},
                                   {2147483647, 0, 0, 0, 1, 1}, {2147483647, 1, 1, 1, inf, 1}};
  for (const call& c : calls) {
    const double bound = work_bound(c);
    EXPECT_GE(bound, 5000.0) << describe(c);
    EXPECT_TRUE(std::isfinite(bound)) << describe(c);
  }
}

// The header's bound, as the table tests/cost/work_bounds.txt has it (the Python
// module's work_bound reads the same table), within 1e-9 relative: a host
// compiles the header with its own flags, contractions included.
TEST(WorkBounds, TheHeadersBoundAsTabled) {
  const std::string path = COUNT_REFLECTIONS_WORK_BOUNDS;
  std::ifstream file(path);
  ASSERT_TRUE(file) << path;
  std::string line;
  int rows = 0;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string text[7];
    call c{};
    fields >> c.max_shell;
    for (std::string& t : text) fields >> t;
    ASSERT_TRUE(fields) << line;
    double* slot[6] = {&c.scale_x, &c.scale_y, &c.scale_z, &c.radius, &c.radius_scale, nullptr};
    for (int i = 0; i < 5; ++i) *slot[i] = std::strtod(text[i].c_str(), nullptr);
    const double expected = std::strtod(text[5].c_str(), nullptr);
    const double bound = work_bound(c);
    EXPECT_LE(std::fabs(bound - expected), 1e-9 * expected) << describe(c) << ": " << bound << " against " << expected;
    ++rows;
  }
  EXPECT_GE(rows, 20);
}

namespace {

// The header's bounds on each kind of a call's work.
std::vector<double> work_items(const call& c) {
  std::vector<double> items(COUNT_REFLECTIONS_WORK_KINDS);
  count_reflections_work_items(c.max_shell, c.scale_x, c.scale_y, c.scale_z, c.radius, c.radius_scale, items.data());
  return items;
}

// The work by kind of a call under the knobs of `m`.
std::vector<uint64_t> work_by_kind(cr::testing_method m, const call& c) {
  std::vector<uint64_t> done(static_cast<int>(cr::work::kinds));
  m.work_done = done.data();
  cr::count_with(m, c.max_shell, c.scale_x, c.scale_y, c.scale_z, c.radius, c.radius_scale);
  return done;
}

}  // namespace

// A galloping search's tests, by brute force over every start, range and
// answer: at most the header's count_reflections_work_search_tests of the
// distance from its start to its answer (to one past the range's end for
// a search down that finds none), the distance the bounds of the run loop's
// and the fallbacks' tests add up.
TEST(WorkItems, AGallopsTestsWithinItsDistancesBound) {
  for (int64_t width = 0; width <= 300; ++width)
    for (int64_t answer = 0; answer <= width; ++answer) {
      int tests = 0;
      auto up = [&](int64_t x) { return ++tests, x <= answer; };
      ASSERT_EQ(cr::gallop_up(int64_t{0}, width, up), answer);
      ASSERT_LE(tests, count_reflections_work_search_tests(double(answer)))
          << "up over " << width << " to " << answer << ": " << tests << " tests";
      tests = 0;
      const int64_t found = answer - 1;  // -1: none passes
      auto down = [&](int64_t x) { return ++tests, x <= found; };
      ASSERT_EQ(cr::gallop_down(int64_t{-1}, width, down), found);
      ASSERT_LE(tests, count_reflections_work_search_tests(double(width - found)))
          << "down from " << width << " to " << found << ": " << tests << " tests";
    }
}

// A row's runs as the run loop forms them, by brute force over the
// continuous ellipse of semi-axes B and C (odd units) under the face
// b + c = L: each run the columns from the first not yet placed whose limit
// is at least that column's (capped) limit; mirrored along z (B = C), only
// the columns up to the diagonal.  At most the header's count of the
// staircase's distinct limits, (B + C - sqrt(B^2 + C^2)) / 2 and three, or
// up to the diagonal (C - B C / sqrt(B^2 + C^2)) / 2 and three, over a
// seeded sweep of rows inside the face, cut by it once or twice, and
// tangent to it.
TEST(WorkItems, ARowsRunsWithinItsStaircase) {
  std::mt19937_64 random(seed(0x90ec));
  std::uniform_real_distribution<double> unit(0, 1);
  int cut_twice = 0;
  for (int t = 0; t < 4000; ++t) {
    const bool diagonal = t % 4 == 3;
    const double B = 4 + std::exp(unit(random) * 8), C = diagonal ? B : 4 + std::exp(unit(random) * 8);
    const double R = std::sqrt(B * B + C * C);
    // L from well inside (no cut) to past the ellipse's reach on both axes.
    const double L = std::floor(R * (0.3 + 1.2 * unit(random))) + 2.0;
    auto cap = [&](int64_t j) { return (int64_t(L) - 2 - 2 * j) / 2; };
    auto passes = [&](int64_t j, int64_t k) {
      const long double b = (2 * j + 1) / (long double)B, c = (2 * k + 1) / (long double)C;
      return b * b + c * c < 1;
    };
    auto limit = [&](int64_t j) {  // the ellipse's last passing k in column j, or -1
      int64_t k = -1;
      while (passes(j, k + 1)) ++k;
      return k;
    };
    int64_t last_column = int64_t((L - 2) / 2);  // j <= (L - 2) / 2
    if (diagonal) {  // the last j with (j, j) passing and inside the face
      int64_t d = -1;
      while (d + 1 <= last_column && d + 1 <= cap(d + 1) && passes(d + 1, d + 1)) ++d;
      last_column = d;
    }
    int64_t runs = 0, j = 0, k_upper = cap(0);
    while (j <= last_column) {
      const int64_t k = std::min(limit(j), k_upper);
      if (k < 0) break;
      ++runs;
      int64_t j_last = j;
      while (j_last + 1 <= last_column && limit(j_last + 1) >= k) ++j_last;
      j = j_last + 1;
      if (j <= last_column) k_upper = std::min(k - 1, cap(j));
    }
    double u[2];
    cut_twice += count_reflections_work_pieces(B, C, L, u) == 2;
    const double bound = (diagonal ? C - B * C / R : B + C - R) / 2 + 3;
    ASSERT_LE(double(runs), bound) << "B " << std::hexfloat << B << ", C " << C << ", L " << L << std::defaultfloat
                                   << (diagonal ? ", to the diagonal" : "") << ": " << runs << " runs";
  }
  EXPECT_GT(cut_twice, 300);  // the sweep reaches rows the face cuts twice
}

// The check aborts, naming the kind and the call, once any kind's work
// passes its bound by one.
TEST(WorkItems, TheCheckCatchesAKindAboveItsBound) {
  const call c{1000, 1, 1.3, 0.7, 700, 1};
  const std::vector<double> bound = work_items(c);
  for (int k = 0; k < static_cast<int>(cr::work::kinds); ++k) {
    uint64_t done[static_cast<int>(cr::work::kinds)] = {};
    done[k] = uint64_t(bound[k]) + 1;
    EXPECT_DEATH(cr::check_work_items(done, c.max_shell, c.scale_x, c.scale_y, c.scale_z, c.radius, c.radius_scale),
                 std::string(cr::work_name(static_cast<cr::work>(k))) + ", above the bound")
        << cr::work_name(static_cast<cr::work>(k));
    done[k] = uint64_t(bound[k]);
    cr::check_work_items(done, c.max_shell, c.scale_x, c.scale_y, c.scale_z, c.radius, c.radius_scale);
  }
}

// Which knobs the check takes as the shipped library's, for the geometry's
// claims: the gates and the normal range decide how a row's stretches fall
// and how its staircase rounds; the kernel, a skew, the lane sets refused
// and the mirror do not.  A call with other knobs is checked too, against
// the counting arguments' bounds alone: a stretch count the shipped bound
// refuses passes there.
TEST(WorkItems, TheGeometrysClaimsHoldWhereTheKnobsShapeTheWorkAsShipped) {
  cr::testing_method m;
  EXPECT_TRUE(cr::shapes_work_as_shipped(m));
  m.choice = cr::kernel::run_loop_alone;
  m.skew = 3;
  m.refuses_avx2 = true;
  m.mirror_rows_along_x = 0;
  m.avx2_after_units = 0;
  m.streak_limit = 1;
  m.mirrors = false;
  m.mirrored_from = 0;
  EXPECT_TRUE(cr::shapes_work_as_shipped(m));
  for (int knob = 0; knob < 4; ++knob) {
    cr::testing_method other;
    switch (knob) {
      case 0: other.crossover = 23; break;
      case 1: other.shortest_stretch = 1; break;
      case 2: other.call_size = 0; break;
      default: other.rescales = false; break;
    }
    EXPECT_FALSE(cr::shapes_work_as_shipped(other)) << "knob " << knob;
  }
  const call c{1000, 1, 1.3, 0.7, 700, 1};
  const std::vector<double> shipped = work_items(c);
  uint64_t done[static_cast<int>(cr::work::kinds)] = {};
  done[static_cast<int>(cr::work::stretches)] = uint64_t(shipped[static_cast<int>(cr::work::stretches)]) + 1;
  const cr::testing_method forced = cr::every_stretch_forced(cr::kernels_available().kernels[0]);
  cr::check_work_items(done, c.max_shell, c.scale_x, c.scale_y, c.scale_z, c.radius, c.radius_scale, forced);
  EXPECT_DEATH(cr::check_work_items(done, c.max_shell, c.scale_x, c.scale_y, c.scale_z, c.radius, c.radius_scale),
               "stretches, above the bound");
}

// The bounds are close where the work is large, so that the check sees a
// change that multiplies it: on the benchmark's shapes and a mirrored
// square floor, each kind that dominates a call's work at least the share
// of its bound measured (tabled, with some room), on the kernels' path
// and on the run loop alone.
TEST(WorkItems, CloseWhereTheWorkIsLarge) {
  struct close_case {
    call c;
    cr::kernel kernel;
    cr::work kind;
    double least_share;  // the share measured when it was tabled, less 20%
    const char* why;
  };
  using cr::kernel;
  using cr::work;
  const close_case cases[] = {
      {{1000, 1, 1, 1, 1000 / 1.8, 1}, kernel::automatic, work::units, 0.43, "a sphere inside its octahedron (mirrored, rows along x)"},
      {{1000, 1, 1.001, 0.999, 1000 / 1.8, 1}, kernel::automatic, work::units, 0.67, "an ellipsoid inside its octahedron"},
      {{4000, 1, 0.999, 0.996, 0.58 * 4000, 1}, kernel::automatic, work::units, 0.72, "grazing the faces"},
      {{1000, 1, 1.001, 0.999, 0.65 * 1000, 1}, kernel::automatic, work::units, 0.5, "cut by the faces"},
      {{4000, 1, 1, 0.6, 1500, 1}, kernel::automatic, work::units, 0.66, "a mirrored square floor (rows along z)"},
      {{4000, 1, 0.05, 3, 4000, 1}, kernel::automatic, work::units, 0.023, "elongated"},
      {{1000, 1, 1, 1, 1000 / 1.8, 1}, kernel::run_loop_alone, work::runs, 0.52, "the run loop alone, mirrored"},
      {{1000, 1, 1.001, 0.999, 1000 / 1.8, 1}, kernel::run_loop_alone, work::runs, 0.74, "the run loop alone"},
      {{1000, 1, 1.001, 0.999, 0.65 * 1000, 1}, kernel::run_loop_alone, work::runs, 0.33, "the run loop alone, cut by the faces"},
      {{1000, 1, 1.001, 0.999, 1000 / 1.8, 1}, kernel::run_loop_alone, work::loop_searches, 0.73, "the run loop alone"},
      {{1000, 1, 1.001, 0.999, 1000 / 1.8, 1}, kernel::run_loop_alone, work::loop_tests, 0.21, "the run loop alone"},
      {{1000, 1, 1.3, 0.7, 700, 1}, kernel::automatic, work::rows, 0.95, "rows along the least reach"},
      {{2147483647, 1, 1, 1, 1.3098e6, 1}, kernel::automatic, work::pass_searches, 0.17, "saturation passes"},
      {{487296, 0, 0, 0x1.4263e90868564p-39, 0x1.d6177b76acbddp-17, 0x1.47f221f2d24fbp-8}, kernel::automatic,
       work::rows, 0.8, "a mirrored slab whose rows go along x, not along z, its least reach (a hill-climb's find)"},
  };
  for (const close_case& k : cases) {
    cr::testing_method m;
    m.choice = k.kernel;
    const std::vector<uint64_t> done = work_by_kind(m, k.c);
    const double bound = work_items(k.c)[static_cast<int>(k.kind)];
    EXPECT_GE(double(done[static_cast<int>(k.kind)]), k.least_share * bound)
        << describe(k.c) << " (" << k.why << "), " << cr::work_name(k.kind) << ": " << done[static_cast<int>(k.kind)]
        << " of a bound of " << bound;
  }
}

// The rows' sums' claim, over every row of many shapes: between two
// neighbouring rows that count_reflections_work_sample_rows gives, every row
// has the same cut pieces as both (count_reflections_work_pieces), each with
// runs at most the larger of theirs and a span at most the larger of theirs;
// and count_reflections_work_least_runs finds the least runs of each piece
// between them, as a scan of every row does.  Spheres,
// ellipsoids and discs at shells from 20 to 40,000, inside the octahedron,
// cut by it and holding it; and as many mirrored calls' rows along x, each
// row's pieces up to its own column.
TEST(WorkItems, EveryRowBetweenTwoSamplesHasTheirPiecesWithinTheirRuns) {
  std::mt19937_64 random(20270105);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int64_t rows_checked = 0;
  for (int trial = 0; trial < 800; ++trial) {
    // every other trial a mirrored call's rows along x, x and y alike, each
    // row's pieces up to its own column (count_reflections_work_pieces_upto)
    const int upto = trial % 2;
    const int32_t n = static_cast<int32_t>(20.0 * std::pow(2000.0, unit(random)));
    double extent[3] = {n * (0.05 + 2.0 * unit(random)), n * (0.05 + 6.0 * unit(random)),
                        n * (0.05 + 6.0 * unit(random))};
    if (upto) extent[1] = extent[0];
    const double half = double(n / 2);
    const double last = std::fmin(std::floor(std::fmax((extent[0] - 1.0) * 0.5, 0.0)), half);
    // the header's 64 groups and its room for their samples (its macros end with it)
    const int groups = last + 1.0 < 64.0 ? int(last) + 1 : 64;
    double rows_at[64 * 7 + 1];
    int samples = count_reflections_work_sample_rows(n, extent, 0, 1, 2, last, groups, rows_at);
    if (upto) samples = count_reflections_work_sample_upto(n, extent, 0, 1, 2, rows_at, samples);
    struct row_at {
      int pieces;
      double u[2], span;
    };
    auto at = [&](double i) {
      const double x = 2.0 * i + 1.0, q = std::sqrt(std::fmax(1.0 - (x / extent[0]) * (x / extent[0]), 0.0));
      const double B = extent[1] * q, C = extent[2] * q, L = n + 3.0 - x;
      row_at r{};
      r.pieces = upto ? count_reflections_work_pieces_upto(B, C, L, x, r.u) : count_reflections_work_pieces(B, C, L, r.u);
      r.span = (std::fmin(B, L) + std::fmin(C, L)) * 0.5;
      return r;
    };
    ASSERT_EQ(rows_at[0], 0.0);
    ASSERT_EQ(rows_at[samples - 1], last);
    for (int sample = 1; sample < samples; ++sample) {
      ASSERT_LT(rows_at[sample - 1], rows_at[sample]);
      const row_at a = at(rows_at[sample - 1]), b = at(rows_at[sample]);
      double least[2] = {1e300, 1e300};
      for (double i = rows_at[sample - 1] + 1.0; i < rows_at[sample]; ++i, ++rows_checked) {
        const row_at r = at(i);
        const std::string where = "n " + std::to_string(n) + " extents " + std::to_string(extent[0]) + " " +
                                  std::to_string(extent[1]) + " " + std::to_string(extent[2]) + " row " +
                                  std::to_string(i) + " between " + std::to_string(rows_at[sample - 1]) + " and " +
                                  std::to_string(rows_at[sample]);
        ASSERT_EQ(r.pieces, a.pieces) << where;
        ASSERT_EQ(r.pieces, b.pieces) << where;
        EXPECT_LE(r.span, std::fmax(a.span, b.span)) << where;
        for (int piece = 0; piece < r.pieces; ++piece) {
          EXPECT_LE(r.u[piece], std::fmax(a.u[piece], b.u[piece]) * (1.0 + 1e-12) + 1e-9) << where << " piece " << piece;
          least[piece] = std::fmin(least[piece], r.u[piece]);
        }
      }
      // the least runs between, as the sums find them (a scan or a ternary search)
      if (rows_at[sample] - rows_at[sample - 1] > 1.0)
        for (int piece = 0; piece < a.pieces; ++piece)
          EXPECT_NEAR(count_reflections_work_least_runs(n, extent, 0, 1, 2, upto, piece, rows_at[sample - 1], rows_at[sample]),
                      least[piece], 1e-9 * (1.0 + least[piece]))
              << "n " << n << " between rows " << rows_at[sample - 1] << " and " << rows_at[sample] << " piece " << piece;
    }
  }
  EXPECT_GE(rows_checked, 100000);
}

// A piece's cost (count_reflections_work_piece) grows with its runs and
// its span, by brute force over a grid, but where the kernels take it from
// 24 runs on: below 24 it is at most the run loop's cost at 24 runs.  With
// the claim above, a row between two samples costs at most what the rows'
// sums price it at.
TEST(WorkItems, APiecesCostGrowsWithItsRunsAndSpan) {
  std::vector<double> runs, spans;
  for (double u = 0.0; u < 400.0; u += 0.25) runs.push_back(u);
  for (double u = 400.0; u < 1e7; u *= 1.1) runs.push_back(u);
  for (double d = 1.0; d < 1e9; d *= 1.7) spans.push_back(d);
  for (int kernels = 0; kernels < 2; ++kernels)
    for (size_t a = 0; a < runs.size(); a += 3)
      for (size_t s = 0; s < spans.size(); ++s)
        for (size_t b = a; b < runs.size(); b += 7)
          for (size_t t = s; t < spans.size(); t += 3) {
            const double low = count_reflections_work_piece(runs[a], kernels, spans[s]);
            double high = count_reflections_work_piece(runs[b], kernels, spans[t]);
            if (kernels && runs[a] < 24.0 && runs[b] >= 24.0)
              high = std::fmax(high, count_reflections_work_piece(24.0, 0, spans[t]));
            ASSERT_LE(low, high) << (kernels ? "kernels" : "run loop") << ": runs " << runs[a] << " span " << spans[s]
                                 << " against runs " << runs[b] << " span " << spans[t];
          }
}

// A slab's section by the header's lower estimate
// (count_reflections_work_cut_area), never above the area it bounds: the
// (x, y) >= 0 with (x + 1, y + 1) in the ellipse of semi-axes a and b and
// x + y <= l, by an upper sum over 4,000 strips (the height falls along x).
// Ellipses inside the line, cut by it, holding it, thin and wide.
TEST(WorkItems, ASlabsSectionEstimateIsBelowItsArea) {
  std::mt19937_64 random(20270104);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int close = 0;
  for (int trial = 0; trial < 2000; ++trial) {
    // a tenth of the sections about a unit wide, where (1, 1) may lie outside the ellipse
    const bool tiny = trial % 10 == 0;
    const double a = tiny ? 1.0 + 2.0 * unit(random) : 1.0 + std::pow(1e4, unit(random));
    const double b = tiny ? 1.0 + 2.0 * unit(random) : 1.0 + std::pow(1e4, unit(random));
    const double l = std::pow(1e4, unit(random));
    const double estimate = count_reflections_work_cut_area(a, b, l);
    const double x_end = std::fmin(a - 1.0, l);
    double area = 0.0;
    const int strips = 4000;
    for (int s = 0; s < strips && x_end > 0.0; ++s) {
      const double x = x_end * s / strips, q = 1.0 - ((x + 1.0) / a) * ((x + 1.0) / a);
      const double height = std::fmin(q > 0.0 ? b * std::sqrt(q) - 1.0 : 0.0, l - x);
      if (height > 0.0) area += height * x_end / strips;
    }
    EXPECT_LE(estimate, area) << std::hexfloat << "a " << a << " b " << b << " l " << l;
    if (estimate >= 0.9 * area && area > 0.0) ++close;
  }
  EXPECT_GE(close, 500) << "the estimate is seldom close: the test would not see one above its area";
}

// The points inside by the header's lower estimate
// (count_reflections_work_inside, from which the bound judges which pass
// decides), never above the count: thin and thick axes, pancakes, cigars and
// needles that the octahedron cuts or holds, at shells where the count is
// quick, with extents drawn on a log scale around the thick axis's 64 odd
// units and the shell.  A failure prints the call.
TEST(WorkItems, ThePointsInsideEstimateIsBelowTheCount) {
  std::mt19937_64 random(20270103);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int checked = 0, close = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    const int32_t n = 8 + static_cast<int32_t>(unit(random) * 400);
    double extent[3], scale[3];
    const double r = 0.5 * n + unit(random) * 2.0 * n;  // the radius, in odd units with a unit weight
    for (int a = 0; a < 3; ++a) {
      // an extent from 2 to 16 times the shell, log-uniform, or about the thick axis
      extent[a] = unit(random) < 0.3 ? 40.0 + 60.0 * unit(random) : 2.0 * std::pow(8.0 * n, unit(random));
      scale[a] = r / extent[a];
    }
    const call c{n, scale[0], scale[1], scale[2], r, 1};
    const double rr = c.radius * c.radius_scale, t = rr * rr;
    for (int a = 0; a < 3; ++a) extent[a] = std::sqrt(t / (scale[a] * scale[a]));
    const double lower = count_reflections_work_inside(double(n), extent);
    const int64_t count = cr::count_with(cr::testing_method{}, c.max_shell, c.scale_x, c.scale_y, c.scale_z, c.radius, c.radius_scale);
    EXPECT_LE(lower, double(count)) << describe(c) << " extents " << extent[0] << ", " << extent[1] << ", " << extent[2];
    ++checked;
    if (lower >= 0.5 * double(count) && count > 0) ++close;
  }
  EXPECT_EQ(checked, 3000);
  EXPECT_GE(close, 300) << "the estimate is seldom within half of the count: the test would not see one above it";
}

// A saturation pass whose every search starts at a passing point: where
// count_reflections_work_starts_pass holds for the first pass walking two
// rows at most (the share 0), the pass's searches and tests are within the
// short bound count_reflections_work_pass gives it, which is far below the
// bound from the distances alone.  Each call is past the largest shell that
// fits, with the octahedron's walked part inside the ellipsoid but not its
// corner, and decides in its first row or two (the bound's own case, by its
// lower estimate of the points inside).
TEST(WorkItems, APassWhoseStartsAllPassWithinItsShortBound) {
  struct case_of {
    call c;
    const char* where;
  };
  const case_of cases[] = {
      {{2000000000, 1, 1, 1, 0x1.65a0bcp+31, 1}, "the issue's whole octahedron at 2e9, 3,000 instructions (priced 46,641)"},
      {{2147483647, 0x1.08ab300bb0406p+0, 1, 1, 0x1.b56e1630cc8a4p+31, 1}, "a sweep's ellipsoid at INT32_MAX"},
      {{1008868375, 1, 1, 0x1.162d5746225dcp+0, 0x1.9881c19994769p+30, 1}, "a sweep's, mirrored"},
      {{3277229, 1, 1, 1, 0x1.1571a8dcbb690p+22, 1}, "a sweep's sphere just past the largest shell that fits"},
      {{2147483647, 1, 0x1.727867190237ep-1, 0x1.d0cbece0f5d95p-1, 0x1.8355fdd335e85p+31, 1}, "a sweep's general shape"},
  };
  for (const case_of& k : cases) {
    const call& c = k.c;
    const std::vector<uint64_t> done = work_by_kind(cr::testing_method{}, c);
    // The reaches as the header's bound takes them.
    const double r = c.radius * c.radius_scale, t = r * r, half = double(c.max_shell / 2);
    const double w[3] = {c.scale_x * c.scale_x, c.scale_y * c.scale_y, c.scale_z * c.scale_z};
    double above[3];
    for (int a = 0; a < 3; ++a) above[a] = std::fmin(std::sqrt(t / w[a]) * 0.5 + 1.0, half);
    const int least = above[0] <= above[1] ? (above[0] <= above[2] ? 0 : 2) : (above[1] <= above[2] ? 1 : 2);
    ASSERT_TRUE(count_reflections_work_starts_pass(4.0, least, above, 0.0, half, w, t)) << describe(c);
    double searches, tests, far_searches, far_tests;
    count_reflections_work_pass(4.0, above[least], above[(least + 1) % 3], above[(least + 2) % 3], 0.0, 1, half,
                                &searches, &tests);
    count_reflections_work_pass(4.0, above[least], above[(least + 1) % 3], above[(least + 2) % 3], 0.0, 0, half,
                                &far_searches, &far_tests);
    EXPECT_EQ(done[static_cast<int>(cr::work::passes)], 1u) << describe(c) << " (" << k.where << ")";
    EXPECT_LE(double(done[static_cast<int>(cr::work::pass_searches)]), searches) << describe(c) << " (" << k.where << ")";
    EXPECT_LE(double(done[static_cast<int>(cr::work::pass_tests)]), tests) << describe(c) << " (" << k.where << ")";
    EXPECT_LT(tests, 0.2 * far_tests) << describe(c) << ": the short bound is no shorter";
  }
}

// Calls at which the bounds once broke, or at which a mutant of them would
// (each tighter by a little, which no other call of the suite sees): with
// the shipped knobs, count_with checks every kind of each against its
// bound, and the kind named must come close to its bound.
TEST(WorkItems, HoldWhereTheyOnceBrokeOrAMutantWould) {
  struct case_of {
    call c;
    cr::work kind;
    double least_share;
    const char* where;
  };
  using cr::work;
  const case_of cases[] = {
      {{15992, 0x1.547e61a1efadfp+0, 0x1.33ff945abb20ep+0, 0x1.ce3909fb5ea98p+4, 0x1.60a8a07398817p+16, 0x1p+0},
       work::rows, 0.99, "a mutation run's sweep: 10% more units than the bound, whose costliest rows lay between groups' ends"},
      {{15992, 0x1.547e61a1efadfp+0, 0x1.33ff945abb20ep+0, 0x1.ce44730b493c6p+4, 0x1.3be771827e2b1p+16, 0x1p+0},
       work::rows, 0.99, "the same, 33,187 units against 30,259"},
      {{13023, 0x1.6006820683183p-1, 0x1.6006820683184p-1, 0x1.fb3847e13a8a9p+3, 0x1.197e0c1eec4d7p+15, 0x1p+0},
       work::rows, 0.99, "the same, rows along z: rows 1119 to 1135 twelve times their groups' ends"},
      {{12684, 0x1.8349ab974ed54p-1, 0x1.5d620ac90e372p-1, 0x1.fb3847e13a8a9p+3, 0x1.197e0c1eec4d7p+15, 0x1p+0},
       work::rows, 0.99, "breaks a mutant that drops the first group from the rows' sums"},
      {{64, 1, 1, 0x1.3333333333333p-1, 0x1.5555555555555p+6, 1}, work::rows, 0.9,
       "mirrored, its corner just outside: breaks a mutant of the all-inside shortcut's sum"},
      {{1905388, 1, 0x1.4cccccccccccdp+0, 0x1.6666666666666p-1, 0x1.7d784p+26, 1}, work::rows, 0.99,
       "every point inside at the largest shell that fits, which has no shortcut: breaks `>=` for `>` there"},
      {{8, 1, 1, 1, 0x1.ap+3, 1}, work::rows, 0.8,
       "a sphere whose reach passes max_shell / 2 by two or three: breaks a lower estimate of the reaches"},
      {{2147483647, 1, 1, 1, 0x1.3eacbp+20, 1}, work::passes, 0.99,
       "a sphere 1% past INT64_MAX, decided by the last pass: breaks a bound that drops a pass"},
  };
  for (const case_of& k : cases) {
    const std::vector<uint64_t> done = work_by_kind(cr::testing_method{}, k.c);
    const double bound = work_items(k.c)[static_cast<int>(k.kind)];
    EXPECT_GE(double(done[static_cast<int>(k.kind)]), k.least_share * bound)
        << describe(k.c) << " (" << k.where << "), " << cr::work_name(k.kind) << ": "
        << done[static_cast<int>(k.kind)] << " of a bound of " << bound;
  }
}
