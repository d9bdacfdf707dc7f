// SPDX-License-Identifier: MIT
// Saturation at once (src/method/saturation.h): the closed form of a box under a
// plane against brute force; the bounds against the literal enumeration at
// small sizes, in every role of the axes and at every resolution, exact
// where the resolution reaches every row and column, and around known
// counts at large sizes; the gate that keeps every other call off the new
// path; the corner that proves every point inside where the bounds cannot,
// and nothing short of it; and the exported function returning INT64_MAX
// at once, in a few hundred thousand exact tests, for calls whose count
// passes INT64_MAX by 2% or more.  The headers are the library's own, built
// under the test-only policy, so their invariant checks are live here too.
// Each test of the bounds names the step of the proof it checks
// (doc/proof.md).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "literal_count.h"
#include "count/fast_count.h"
#include "support.h"
#include "testing/testing.h"

namespace {

using namespace test_support;
namespace cr = count_reflections_detail;
using wide = unsigned __int128;

std::string text(wide v) {
  std::string s;
  do {
    s.insert(s.begin(), char('0' + int(v % 10)));
    v /= 10;
  } while (v != 0);
  return s;
}

// ---------------------------------------------------------------------------
// The closed form.

wide brute_box(int64_t i_lo, int64_t i_hi, int64_t j_lo, int64_t j_hi, int64_t k_hi, int64_t m) {
  wide n = 0;
  for (int64_t i = i_lo; i <= i_hi; ++i)
    for (int64_t j = j_lo; j <= j_hi; ++j)
      for (int64_t k = 0; k <= k_hi; ++k) n += (i + j + k <= m) ? 1 : 0;
  return n;
}

// Step 8: the boxes' triples under a plane, in closed form.
TEST(SaturationBounds, BoxUnderAPlaneAgainstBruteForce) {
  for (int64_t i_lo = 0; i_lo <= 3; ++i_lo)
    for (int64_t i_hi = i_lo - 1; i_hi <= 6; ++i_hi)
      for (int64_t j_lo = 0; j_lo <= 3; ++j_lo)
        for (int64_t j_hi = j_lo - 1; j_hi <= 6; ++j_hi)
          for (int64_t k_hi = -1; k_hi <= 7; ++k_hi)
            for (int64_t m = -2; m <= 22; ++m)
              ASSERT_EQ(text(cr::box_triples(i_lo, i_hi, j_lo, j_hi, k_hi, m)),
                        text(brute_box(i_lo, i_hi, j_lo, j_hi, k_hi, m)))
                  << i_lo << ".." << i_hi << " x " << j_lo << ".." << j_hi << " x 0.." << k_hi << ", m " << m;
  // Far from the origin, as at max_shell 2^31 - 1: the plane crosses a
  // small box there.
  const int64_t far = int64_t{1} << 29;
  for (int64_t dm = -2; dm <= 30; ++dm) {
    const int64_t m = 2 * far + dm;
    ASSERT_EQ(text(cr::box_triples(far, far + 5, far - 3, far + 4, 9, m)),
              text(brute_box(far, far + 5, far - 3, far + 4, 9, m)))
        << "m = 2^30 + " << dm;
  }
}

// Step 8: the triples under a plane, without overflow.
//
// C(x + 3, 3) up to the largest plane a call has (n / 2 < 2^30), against
// 128-bit arithmetic with its division.
TEST(SaturationBounds, SimplexTriplesUpToTheLargestPlane) {
  std::mt19937_64 random(seed(0x5a7));
  std::vector<int64_t> xs = {-5, -1, 0, 1, 2, 3, 4, 5, 6, 7, (int64_t{1} << 30) - 1, int64_t{1} << 30,
                             (int64_t{1} << 31) - 1, int64_t{1} << 31};
  for (int t = 0; t < 2000; ++t) xs.push_back(int64_t(random() % (uint64_t{1} << 31)));
  for (const int64_t x : xs) {
    const wide expected = x < 0 ? 0 : wide(x + 1) * wide(x + 2) * wide(x + 3) / 6;
    ASSERT_EQ(text(cr::simplex_triples(x)), text(expected)) << "x " << x;
  }
  // A box as large as a call's, whole under the plane: its volume.
  const int64_t side = (int64_t{1} << 30) - 7;
  EXPECT_EQ(text(cr::box_triples(0, side - 1, 0, side - 1, side - 1, 3 * side)), text(wide(side) * side * side));
}

// ---------------------------------------------------------------------------
// The bounds, in each of the three roles the count gives the axes: rows
// along x, y or z (z_is_row), with the roles' reaches found here by
// bisection.

struct roles {
  cr::search_axes axes;
  cr::role_reaches reach;
  bool z_is_row;
};

// The last h in [0, n / 2] that passes, given that 0 does: by bisection
// (the test is monotone along an axis).
int64_t scan_reach(int64_t n, const std::function<bool(int64_t)>& inside) {
  if (inside(n / 2)) return n / 2;
  int64_t yes = 0, no = n / 2;
  while (no - yes > 1) {
    const int64_t mid = yes + (no - yes) / 2;
    (inside(mid) ? yes : no) = mid;
  }
  return yes;
}

// Role 0: rows x, run y, column z; 1: rows y, run x; 2: rows z, run x, column y.
roles in_role(const call& c, int role) {
  const cr::ellipsoid e = cr::make_ellipsoid(c.scale_x, c.scale_y, c.scale_z, c.radius, c.radius_scale);
  const int64_t n = c.max_shell;
  auto in = [&](int64_t i, int64_t j, int64_t k) {
    return cr::strictly_inside(e, double(2 * i + 1), double(2 * j + 1), double(2 * k + 1));
  };
  const int64_t rx = scan_reach(n, [&](int64_t h) { return in(h, 0, 0); });
  const int64_t ry = scan_reach(n, [&](int64_t h) { return in(0, h, 0); });
  const int64_t rz = scan_reach(n, [&](int64_t h) { return in(0, 0, h); });
  if (role == 0) return {{e.sx2, e.sy2, e.sz2, e.threshold}, {rx, ry, rz}, false};
  if (role == 1) return {{e.sy2, e.sx2, e.sz2, e.threshold}, {ry, rx, rz}, false};
  return {{e.sz2, e.sx2, e.sy2, e.threshold}, {rz, rx, ry}, true};
}

cr::triple_bounds bounds(const call& c, int role, int64_t resolution) {
  const roles r = in_role(c, role);
  const wide never = ~wide(0);
  return r.z_is_row ? cr::bounds_at<true>(c.max_shell, r.axes, r.reach, resolution, never)
                    : cr::bounds_at<false>(c.max_shell, r.axes, r.reach, resolution, never);
}

// Shapes of every kind at small shells: spheres and unequal axes that the
// octahedron cuts or not, zero weights, an infinite threshold, radii at a
// point's surface.
std::vector<call> small_shapes() {
  std::vector<call> shapes = {
      {6, 1, 1, 1, 3, 1},       {7, 1, 1, 1, inf, 1},     {12, 1, 1, 1, 7.1, 1},   {20, 1, 1.3, 0.7, 14, 1},
      {25, 1, 0.05, 3, 25, 1},  {24, 1, 1.3, 0, 24, 1},   {30, 1, 0, 0, 2, 1},     {19, 0, 0, 0, 1, 1},
      {33, 0.9, 1.1, 1.3, 30, 1}, {40, 1, 1, 1, 40 / 1.8, 1}, {41, 1, 0.999, 0.996, 0.58 * 41, 1},
      {36, 1, 1, 1, 0.65 * 36, 1}, {28, 3, 1, 1, 28, 1},  {31, 1, 1, 5, 30, 1},
  };
  std::mt19937_64 random(seed(0xb0d));
  std::uniform_real_distribution<double> weight(0.2, 3.0), size(0.3, 1.6);
  for (int t = 0; t < 120; ++t) {
    const int32_t n = 6 + int32_t(random() % 40);
    call c{n, weight(random), weight(random), weight(random), size(random) * n, 1};
    if (t % 7 == 0) c.scale_z = 0;
    if (t % 11 == 0) c.scale_y = 0.01;
    if (t % 13 == 0) {  // on the surface of a point near the boundary
      const double x = 2 * double(random() % (n / 2)) + 1;
      c.radius = std::sqrt(sum_at(c.scale_x, c.scale_y, c.scale_z, x, 1, 1));
    }
    shapes.push_back(c);
  }
  return shapes;
}

bool point_one_inside(const call& c) {
  const cr::ellipsoid e = cr::make_ellipsoid(c.scale_x, c.scale_y, c.scale_z, c.radius, c.radius_scale);
  return cr::strictly_inside(e, 1, 1, 1);
}

// Steps 8 and 9: the bounds hold the count.
TEST(SaturationBounds, HoldTheLiteralCount) {
  int checked = 0;
  for (const call& c : small_shapes()) {
    if (!point_one_inside(c)) continue;
    const int64_t literal = literal::count(c.max_shell, c.scale_x, c.scale_y, c.scale_z, c.radius, c.radius_scale);
    for (int role = 0; role < 3; ++role)
      for (const int64_t resolution : {1, 2, 3, 4, 5, 8, 16, 128}) {
        const cr::triple_bounds b = bounds(c, role, resolution);
        ASSERT_LE(64 * b.lower, wide(literal)) << describe(c) << ", role " << role << ", resolution " << resolution;
        ASSERT_GE(64 * b.upper, wide(literal)) << describe(c) << ", role " << role << ", resolution " << resolution;
        ++checked;
      }
  }
  EXPECT_GT(checked, 2000);
}

// Step 9: the staircase, exact where it samples every row and column.
//
// Where the resolution reaches every row and every column, each limit is
// found exactly: the lower bound is 64 times the passing triples under the
// plane i + j + k <= (N - 6) / 2, and the upper bound 64 times those under
// i + j + k <= N / 2, here counted triple by triple.
TEST(SaturationBounds, ExactAtFullResolution) {
  for (const call& c : small_shapes()) {
    if (!point_one_inside(c)) continue;
    const cr::ellipsoid e = cr::make_ellipsoid(c.scale_x, c.scale_y, c.scale_z, c.radius, c.radius_scale);
    const int64_t n = c.max_shell, n_lo = (n - 6) / 2, n_hi = n / 2;
    wide below_lo = 0, below_hi = 0;
    for (int64_t i = 0; i <= n_hi; ++i)
      for (int64_t j = 0; i + j <= n_hi; ++j)
        for (int64_t k = 0; i + j + k <= n_hi; ++k)
          if (e.threshold > sum_at(c.scale_x, c.scale_y, c.scale_z, double(2 * i + 1), double(2 * j + 1),
                                   double(2 * k + 1))) {
            below_hi += 1;
            if (i + j + k <= n_lo) below_lo += 1;
          }
    for (int role = 0; role < 3; ++role) {
      const cr::triple_bounds b = bounds(c, role, n);
      ASSERT_EQ(text(b.lower), text(below_lo)) << describe(c) << ", role " << role;
      ASSERT_EQ(text(b.upper), text(below_hi)) << describe(c) << ", role " << role;
    }
  }
}

// Steps 8 and 9: the bounds hold the count, at large shells.
//
// At large shells, around counts known without the bounds: the whole
// octahedron (an infinite threshold), whose size passes 2^63 from max_shell
// 1,905,000 or so on, and counts the run loop finds quickly (few rows).
TEST(SaturationBounds, HoldKnownCountsAtLargeShells) {
  auto octahedron = [](int64_t n) { return (2 * wide(n) + 1) * (2 * wide(n) * n + 2 * wide(n) + 3) / 3; };
  for (const int32_t n : {1000000, 1904999, 2000000, 123456789, 2147483646, 2147483647})
    for (int role = 0; role < 3; ++role)
      for (const int64_t resolution : {1, 4, 64}) {
        const call c{n, 1, 1, 1, inf, 1};
        const cr::triple_bounds b = bounds(c, role, resolution);
        EXPECT_LE(64 * b.lower, octahedron(n)) << describe(c) << ", role " << role << ", resolution " << resolution;
        EXPECT_GE(64 * b.upper, octahedron(n)) << describe(c) << ", role " << role << ", resolution " << resolution;
        // All of it passes, so the searches' stops prove whole boxes: the
        // lower bound misses only the points above its plane, within 18 / N
        // of the whole.
        EXPECT_GE(double(64 * b.lower), (1 - 20.0 / n) * double(octahedron(n))) << describe(c);
      }
  const std::vector<call> few_rows = {
      {1073758596, 0x1.0001061p+31, 1, 0.5, 0x1.1de6ea7d6fcc4p+31, 1},  // 529823103 short of INT64_MAX
      {2147483647, 1, 1e-3, 1e-3, 40, 1},
      {2147483647, 1, 1e-4, 2e-4, 21, 1},
      {2147483647, 1, 1.3, 0.7, 400, 1},
      {2000000, 1, 1, 0.02, 12000, 1},
  };
  for (const call& c : few_rows) {
    cr::testing_method alone;
    alone.choice = cr::kernel::run_loop_alone;
    const int64_t count = cr::count_with(alone, c.max_shell, c.scale_x, c.scale_y, c.scale_z, c.radius, c.radius_scale);
    ASSERT_LT(count, INT64_MAX) << describe(c);
    for (int role = 0; role < 3; ++role)
      for (const int64_t resolution : {1, 4, 64}) {
        const cr::triple_bounds b = bounds(c, role, resolution);
        EXPECT_LE(64 * b.lower, wide(count)) << describe(c) << ", role " << role << ", resolution " << resolution;
        EXPECT_GE(64 * b.upper, wide(count)) << describe(c) << ", role " << role << ", resolution " << resolution;
      }
  }
}

// ---------------------------------------------------------------------------
// The gate: only a call whose octahedron and whose box of reaches both hold
// more than INT64_MAX points takes the new path (its first two conditions,
// the kernels' gate's, hold for every such box).

// Step 10: the gate.
TEST(SaturationGate, OctahedronAndBoxOfReaches) {
  const int64_t s = cr::shell_that_fits;
  auto octahedron = [](int64_t n) { return (2 * wide(n) + 1) * (2 * wide(n) * n + 2 * wide(n) + 3) / 3; };
  EXPECT_LE(octahedron(s), wide(INT64_MAX));
  EXPECT_GT(octahedron(s + 1), wide(INT64_MAX));
  const int64_t most = int64_t{1} << 30;
  EXPECT_FALSE(cr::may_saturate(s, most, most, most));
  EXPECT_TRUE(cr::may_saturate(s + 1, most, most, most));
  // (2^19)^3 = 2^57 triples: 64 of them a triple make 2^63 points.
  const int64_t side = int64_t{1} << 19;
  EXPECT_TRUE(cr::may_saturate(s + 1, side - 1, side - 1, side - 1));
  EXPECT_FALSE(cr::may_saturate(s + 1, side - 1, side - 1, side - 2));
  EXPECT_TRUE(cr::may_saturate(int64_t{1} << 31, 0, most - 1, int64_t{1} << 27));  // 1 * 2^30 * (2^27 + 1)
  EXPECT_FALSE(cr::may_saturate(int64_t{1} << 31, 0, most - 1, (int64_t{1} << 27) - 2));
  // The call just below INT64_MAX of the kernel tests runs the bounds, and
  // with them the test-only check that they hold its count.
  const call stretch_case{1073758596, 0x1.0001061p+31, 1, 0.5, 0x1.1de6ea7d6fcc4p+31, 1};
  const cr::role_reaches reach = in_role(stretch_case, 0).reach;
  EXPECT_TRUE(cr::may_saturate(stretch_case.max_shell, reach.row, reach.run, reach.column)) << describe(stretch_case);
}

// Step 10: deciding that a count fits.
//
// A call the gate lets through whose count fits: the upper bound says so in
// the first pass or two (measured: at most 3,555 exact tests), and the call
// goes on to count (here only the verdict: its count takes minutes).
// Spheres of radius 1.05e6 to 1.2e6, 0.53 to 0.79 times INT64_MAX by their
// volume.
TEST(SaturationGate, TheUpperBoundLetsACountThatFitsGoOn) {
  for (const double r : {1.05e6, 1.1e6, 1.2e6}) {
    const call c{2147483647, 1, 1, 1, r, 1};
    const roles in = in_role(c, 0);
    ASSERT_TRUE(cr::may_saturate(c.max_shell, in.reach.row, in.reach.run, in.reach.column)) << describe(c);
    uint64_t tests = 0;
    cr::knobs.tests = &tests;  // the test-only policy's counter, for this thread (policy.h)
    const cr::saturation_verdict v = cr::saturation<false>(c.max_shell, in.axes, in.reach);
    cr::knobs.tests = nullptr;
    const double volume = 4.0 / 3.0 * M_PI * r * r * r;
    EXPECT_FALSE(v.saturated) << describe(c);
    EXPECT_LT(v.upper, wide(INT64_MAX)) << describe(c);
    EXPECT_LE(double(v.lower), volume) << describe(c);
    EXPECT_GE(double(v.upper), volume) << describe(c);
    EXPECT_LE(tests, 4000u) << describe(c) << ": the first two passes decide";
  }
}

// ---------------------------------------------------------------------------
// The exported function: INT64_MAX at once.  Each call's count passes
// INT64_MAX by at least 2%: `volume` is a lower estimate of it, the
// ellipsoid's volume in odd coordinates (where it lies inside the
// octahedron) or the octahedron's (where it lies inside the ellipsoid),
// and the test checks that it is at least 1.02 INT64_MAX.  The decision
// costs at most 250,000 exact tests (measured: 230,000 for the flat disk,
// 180,000 for a sphere at 1.02 INT64_MAX; under 2,000 far above), about
// 8 M instructions, where the run loop needs 10^11 and more.

struct saturating {
  const char* what;
  call c;
  double volume;  // a lower estimate of the count
};

double sphere_volume(double r, double sx, double sy, double sz) {
  const double margin = 4;  // odd coordinates are within 2 of a point's own
  return 4.0 / 3.0 * M_PI * std::pow(r - margin * std::max({sx, sy, sz}), 3) / (sx * sy * sz);
}

std::vector<saturating> saturating_calls() {
  constexpr int32_t most = 2147483647;
  std::vector<saturating> calls;
  for (const double r : {1.3098e6, 1.4e6, 1.7e6, 2.1e6, 3e6, 5e6, 1e7, 1e8})
    calls.push_back({"sphere", {most, 1, 1, 1, r, 1}, sphere_volume(r, 1, 1, 1)});
  calls.push_back({"sphere at max_shell 2r", {2619600, 1, 1, 1, 1.3098e6, 1}, sphere_volume(1.3098e6, 1, 1, 1)});
  calls.push_back({"unequal axes", {most, 1, 1.3, 0.7, 1.2693e6, 1}, sphere_volume(1.2693e6, 1, 1.3, 0.7)});
  calls.push_back({"unequal axes, rising", {most, 0.9, 1.1, 1.3, 1.4247e6, 1}, sphere_volume(1.4247e6, 0.9, 1.1, 1.3)});
  calls.push_back({"elongated", {most, 1, 0.05, 3, 695960, 1}, sphere_volume(695960, 1, 0.05, 3)});
  calls.push_back({"flat", {most, 1, 1, 100, 6.0804e6, 1}, sphere_volume(6.0804e6, 1, 1, 100)});
  calls.push_back({"flatter", {most, 1000, 1, 1, 1.3102e7, 1}, sphere_volume(1.3102e7, 1000, 1, 1)});
  calls.push_back({"long", {most, 1, 100, 100, 2.8222e7, 1}, sphere_volume(2.8222e7, 1, 100, 100)});
  calls.push_back({"small weights", {most, 1e-3, 1e-3, 1, 13102, 1}, sphere_volume(13102, 1e-3, 1e-3, 1)});
  auto octahedron = [](double n) { return 4.0 / 3.0 * n * n * n; };
  for (const int32_t n : {1925000, 2000000, most}) {
    calls.push_back({"octahedron, infinite threshold", {n, 1, 1, 1, inf, 1}, octahedron(n)});
    calls.push_back({"octahedron, weights 0", {n, 0, 0, 0, 1, 1}, octahedron(n)});
    calls.push_back({"octahedron in a sphere", {n, 1, 1, 1, n + 2.0, 1}, octahedron(n)});
  }
  // The sphere cuts the octahedron's vertices off: no point with every
  // coordinate below 1.77e6 in magnitude lies outside it, so it misses at
  // most the six pyramids of height 2.3e5 at the vertices, (2 / 3) h^3 each.
  calls.push_back({"octahedron, vertices cut", {2000000, 1, 1, 1, 1.8e6, 1},
                   octahedron(2e6) - 6 * 2.0 / 3.0 * std::pow(2.3e5, 3)});
  // X in {-1, 0, 1, 2}, and every (Y, Z) of the octahedron's slab.
  calls.push_back({"one row, two axes unbounded", {most, 1, 0, 0, 2, 1}, 4.0 * 2 * (most - 2.0) * (most - 2.0)});
  return calls;
}

// Step 10: deciding that a count saturates.
TEST(Saturation, AtOnceWhereTheCountPassesBy2Percent) {
  for (const saturating& s : saturating_calls()) {
    const call& c = s.c;
    EXPECT_GE(s.volume, 1.02 * 9.223372036854775807e18) << s.what << ": " << describe(c);
    EXPECT_EQ(exported(c), INT64_MAX) << s.what << ": " << describe(c);
    uint64_t tests = 0;
    cr::testing_method m;
    m.tests = &tests;
    EXPECT_EQ(cr::count_with(m, c.max_shell, c.scale_x, c.scale_y, c.scale_z, c.radius, c.radius_scale), INT64_MAX)
        << s.what << ": " << describe(c);
    EXPECT_LE(tests, 250000u) << s.what << ": " << describe(c);
  }
}

// ---------------------------------------------------------------------------
// The corner: the triple with every half-index at n / 2 passing proves every
// point inside, and nothing less does.  Just past the largest shell that
// fits, the bounds cannot prove saturation even with every point inside
// (the lower bound's plane sits 3 half-indices below n / 2), so there only
// the corner saves the run loop's count of the whole octahedron; and a
// corner tested short of n / 2 would return INT64_MAX for a slab of the
// octahedron whose count fits.

// Points of the octahedron |X| + |Y| + |Z| <= n whose X maps to a half-index
// up to `reach` (X in {2h + 1, 2h + 2, -(2h + 1), -2h}), every (Y, Z) free.
wide slab_points(int64_t n, int64_t reach) {
  wide total = 0;
  for (int64_t x = -n; x <= n; ++x) {
    const int64_t h = x >= 1 ? (x - 1) / 2 : -x / 2;
    const wide m = wide(n - (x < 0 ? -x : x));
    if (h <= reach) total += 2 * m * m + 2 * m + 1;
  }
  return total;
}

bool corner_decides(const call& c) {
  const roles in = in_role(c, 0);
  EXPECT_FALSE(in.z_is_row);
  return cr::saturates_at_once<false>(c.max_shell, in.axes.row2, in.axes.run2, in.axes.column2, in.axes.threshold,
                                      in.reach.row, in.reach.run, in.reach.column);
}

// Step 10: the corner, before the bounds.
TEST(Saturation, TheCornerDecidesWhereTheBoundsCannot) {
  const int64_t s = cr::shell_that_fits;
  for (const int64_t n : {s + 1, s + 2, s + 3}) {
    // Every odd magnitude up to 2 (n / 2) + 1 passes, by a margin of 4.
    const double c = 2.0 * double(n / 2) + 1;
    const call sphere{int32_t(n), 1, 1, 1, std::sqrt(3.0) * c + 4, 1};
    const int64_t n_lo = (n - 6) / 2;
    ASSERT_LT(64 * cr::simplex_triples(n_lo), wide(INT64_MAX)) << "n " << n << ": the bounds could decide";
    ASSERT_TRUE(corner_decides(sphere)) << describe(sphere);
    uint64_t tests = 0;
    cr::testing_method m;
    m.tests = &tests;
    EXPECT_EQ(cr::count_with(m, sphere.max_shell, 1, 1, 1, sphere.radius, 1), INT64_MAX) << describe(sphere);
    EXPECT_LE(tests, 1000u) << describe(sphere);
  }
}

// Step 10: a call the bounds cannot decide goes on to count.
TEST(Saturation, ASlabOfTheOctahedronGoesOnToCount) {
  // The slab's closed form against the literal enumeration first.
  for (const int32_t n : {6, 7, 12, 13, 20})
    for (int64_t reach = 0; reach < n / 2; ++reach) {
      const call c{n, 1, 0, 0, 2.0 * double(reach) + 2, 1};
      ASSERT_EQ(text(slab_points(n, reach)),
                text(wide(literal::count(c.max_shell, 1, 0, 0, c.radius, 1))))
          << describe(c);
    }
  // Rows along x up to a third of n / 2 and more, the other axes unbounded:
  // (n / 3, n / 2, n / 2) passes, (n / 2, n / 2, n / 2) does not, and the
  // count fits.
  const int64_t n = cr::shell_that_fits + 1;
  for (const int64_t reach : {n / 3, n / 3 + 1, n / 2 - 20000}) {
    const call c{int32_t(n), 1, 0, 0, 2.0 * double(reach) + 2, 1};
    const wide expected = slab_points(n, reach);
    ASSERT_LT(expected, wide(INT64_MAX)) << describe(c);
    EXPECT_FALSE(corner_decides(c)) << describe(c);
    EXPECT_EQ(text(wide(exported(c))), text(expected)) << describe(c);
  }
}

}  // namespace
