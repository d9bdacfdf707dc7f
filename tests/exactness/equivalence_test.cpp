// SPDX-License-Identifier: MIT
// The exported function (the fast count, reached through dlopen) against the
// two references: the literal enumeration, which shares no code with the
// library, and the eight-pass count, the definition's own walk.  On seeded
// random sweeps and hand-picked hard cases; every mismatch prints the call
// in hex floats.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <vector>

#include "testing/eight_pass.h"
#include "literal_count.h"
#include "support.h"

namespace {

using namespace test_support;
constexpr int32_t int32_max = std::numeric_limits<int32_t>::max();

int64_t eight_pass(const call& c) {
  return count_reflections_detail::count_eight_pass(c.max_shell, c.scale_x, c.scale_y, c.scale_z,
                                                    c.radius, c.radius_scale);
}

int64_t literal_count(const call& c) {
  return literal::count(c.max_shell, c.scale_x, c.scale_y, c.scale_z, c.radius, c.radius_scale);
}

// Both references, at shells small enough for them.
void expect_same_as_references(const call& c) {
  const int64_t fast = exported(c);
  ASSERT_EQ(fast, literal_count(c)) << describe(c) << ": the literal enumeration differs";
  ASSERT_EQ(fast, eight_pass(c)) << describe(c) << ": the eight-pass count differs";
}

// Reals of every kind a caller can pass: ordinary, integral, signed zeros,
// NaN, infinities, subnormals, values whose square or product overflows or
// underflows.
double any_real(std::mt19937_64& rng) {
  std::uniform_real_distribution<double> ordinary(-3.0, 3.0);
  switch (rng() % 16) {
    case 0: return 0.0;
    case 1: return -0.0;
    case 2: return qnan;
    case 3: return (rng() & 1) ? inf : -inf;
    case 4: return std::ldexp(ordinary(rng), -1060);        // subnormal
    case 5: return std::ldexp(ordinary(rng), 500 + int(rng() % 30));  // square overflows
    case 6: return std::ldexp(ordinary(rng), -530 + int(rng() % 20)); // square is subnormal
    case 7: return double(int(rng() % 7) - 3);
    default: return ordinary(rng);
  }
}

// Mostly ordinary weights with a sometimes unusual one: a sweep whose every
// call is NaN or infinite would test little.
double weight(std::mt19937_64& rng) {
  std::uniform_real_distribution<double> ordinary(-2.0, 2.0);
  return rng() % 6 == 0 ? any_real(rng) : ordinary(rng);
}

TEST(Equivalence, RandomSweep) {
  std::mt19937_64 rng(seed(0x5eed2026));
  for (int trial = 0; trial < 3000; ++trial) {
    call c{int32_t(rng() % 31), weight(rng), weight(rng), weight(rng), 0, 1};
    std::uniform_real_distribution<double> size(0.0, 1.5 * c.max_shell + 2);
    c.radius = rng() % 8 == 0 ? any_real(rng) : size(rng) * ((rng() & 1) ? 1 : -1);
    c.radius_scale = rng() % 4 == 0 ? any_real(rng) : (rng() % 2 ? 1.0 : 0.5 + (rng() % 100) / 64.0);
    if (rng() % 10 == 0) c.max_shell = -int32_t(rng() % 5) - 1;
    expect_same_as_references(c);
  }
}

// Radii aimed at the surface through a chosen point: sqrt(S) and a few ulps
// either side, so that the point's test turns on the last bit.
TEST(Equivalence, RadiiAtTheRoundingBoundary) {
  std::mt19937_64 rng(seed(0xb0a7d));
  std::uniform_real_distribution<double> positive(0.05, 2.5);
  for (int trial = 0; trial < 300; ++trial) {
    const int32_t n = 1 + int32_t(rng() % 24);
    const double sx = positive(rng), sy = (rng() % 5 == 0) ? 0.0 : positive(rng), sz = positive(rng);
    auto odd_at_most = [&](int32_t m) { return double(2 * int32_t(rng() % uint32_t(m / 2 + 1)) + 1); };
    const double x = odd_at_most(n), y = odd_at_most(n), z = odd_at_most(n);
    const double r0 = std::sqrt(sum_at(sx, sy, sz, x, y, z));
    double r = r0;
    for (int k = 0; k < 3; ++k) r = std::nextafter(r, 0.0);
    for (int k = 0; k < 7; ++k, r = std::nextafter(r, inf)) {
      expect_same_as_references({n, sx, sy, sz, r, 1.0});
      expect_same_as_references({n, -sx, sy, -sz, r * 0.5, -2.0});  // exact rescaling
    }
  }
}

TEST(Equivalence, HandPickedShapes) {
  const call cases[] = {
      {30, 1, 1.3, 0.7, 30, 1},    // general ellipsoid, partly bound by the octahedron
      {30, 1, 1, 1, 30 / 1.8, 1},  // sphere just inside the octahedron
      {29, 1, 1, 1, inf, 1},       // octahedron bound everywhere
      {30, 0.01, 1, 1, 5, 1},      // long in x: many rows
      {30, 1, 0.01, 1, 5, 1},      // long in y: long runs
      {30, 1, 1, 0.01, 5, 1},      // long in z: full columns
      {30, 2, 1, 1, 20, 1},        // x reaches least far: rows along x
      {30, 1, 2, 1, 20, 1},        // rows along y
      {30, 1, 1, 2, 20, 1},        // rows along z
      {30, 0, 0, 1, 7, 1},         // slab
      {30, 1, 0, 0, 2, 1},         // one row
      {30, 1e-3, 1e-3, 1e-3, 0.05, 1},
      {25, 0.5, 0.7, 0.3, 25 * 0.6, 1.0},  // grazes the octahedron's faces
      {1, 1, 1, 1, 2, 1},
      {0, 1, 2, 2, 3, 1},
  };
  for (const call& c : cases) expect_same_as_references(c);
}

TEST(Equivalence, TableOfKnownCounts) {
  for (const known_case& k : known_cases())
    if (k.input.max_shell <= 60) expect_same_as_references(k.input);
}

// A bounded ellipsoid holds the same points at the largest shell limit as at
// any limit that already contains it: |u| < 20 on every axis needs
// |X| + |Y| + |Z| <= 3 * 20.
TEST(Extremes, LargestShellWithABoundedEllipsoid) {
  const call shapes[] = {{0, 1, 1, 1, 20, 1}, {0, 1, 1.3, 0.7, 13, 1}, {0, 2, 1, 3, 19.5, 1}};
  for (call c : shapes) {
    c.max_shell = 60;
    const int64_t expected = literal_count(c);
    ASSERT_EQ(eight_pass(c), expected) << describe(c);
    for (int32_t n : {int32_max, int32_max - 1, 1 << 30}) {
      c.max_shell = n;
      EXPECT_EQ(exported(c), expected) << describe(c);
    }
  }
  EXPECT_EQ(exported({std::numeric_limits<int32_t>::min(), 1, 1, 1, inf, 1}), 0);
}

unsigned __int128 octahedron_size(int64_t n) {
  const unsigned __int128 m = unsigned(n);
  return (2 * m + 1) * (2 * m * m + 2 * m + 3) / 3;
}

// With an infinite radius every point counts, until the count no longer fits
// in int64_t: from there the result is INT64_MAX, never a wrapped value.
TEST(Extremes, WholeOctahedronAndSaturation) {
  EXPECT_EQ(exported({1600000, 1, 1, 1, inf, 1}), 5461338453337600001);
  EXPECT_EQ(exported({2000000, 1, 1, 1, inf, 1}), INT64_MAX);
  int64_t largest = 1;  // the largest shell limit whose octahedron size fits in int64_t
  while (octahedron_size(largest + 1) <= INT64_MAX) ++largest;
  for (int64_t n : {largest - 1, largest}) {
    const call c{int32_t(n), 1, 1, 1, inf, 1};
    EXPECT_EQ(exported(c), int64_t(octahedron_size(n))) << describe(c);
  }
  for (int32_t n : {int32_t(largest + 1), int32_max}) {
    for (const call& c : {call{n, 1, 1, 1, inf, 1}, call{n, 0, 0, 0, 1, 1}}) {
      EXPECT_EQ(exported(c), INT64_MAX) << describe(c);
    }
  }
  // One row of four x values, unbounded in y and z: about 2^65 points.
  EXPECT_EQ(exported({int32_max, 1, 0, 0, 2, 1}), INT64_MAX);
}

}  // namespace
