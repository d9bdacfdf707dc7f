// SPDX-License-Identifier: MIT
// The exported function, called as a host calls it (dlopen + dlsym), on
// cases whose counts are known independently of the code.
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <vector>

#include "literal_count.h"
#include "support.h"

namespace {

using namespace test_support;

void expect_group(const char* group) {
  for (const known_case& k : known_cases(group))
    EXPECT_EQ(exported(k.input), k.count) << describe(k.input) << ": " << k.why;
}

TEST(KnownCounts, WorkedByHand) { expect_group("worked"); }

// Points exactly on the surface are not counted: T > S is strict.
TEST(KnownCounts, SurfaceIsExcluded) { expect_group("surface"); }

// The threshold is (radius * radius_scale)^2 with the product rounded first,
// each axis term is (w2 * u) * u, never w2 * (u * u), and the sum is
// (x + y) + z: each case changes its count under another order.
TEST(KnownCounts, RoundingOrder) { expect_group("rounding_order"); }

// Whichever axis the method takes its rows along, the test keeps the
// definition's operand order.
TEST(KnownCounts, RowAxisKeepsTheOperandOrder) { expect_group("row_axis"); }

// Each count changes when the compiler contracts the named product into its
// sum, so a build that fuses fails here.
TEST(KnownCounts, FusedMultiplyAddWouldChangeTheCount) { expect_group("fused"); }

TEST(UnusualInputs, NaNInfinitiesOverflowAndInt32Extremes) { expect_group("unusual"); }

// Shells of 6e8 to INT32_MAX with x = +-1 only: one row of up to 6.5e8
// columns, nearly all in stretches.  In the first two a column of a
// stretch's column phase reaches the near-cap band; the last saturates
// within a stretch.  (Their counts are the column count's:
// near_surface_test.)
TEST(KnownCounts, LargeShells) {
  if (build_slowdown > 1) GTEST_SKIP() << "this build would take minutes over these: the optimized builds run them";
  expect_group(large_group);
}

// The table's counts are those of the literal enumeration, which shares no
// code with the library (shells above 60 are too large for it; those rows
// are worked by hand).
TEST(KnownCounts, TableAgreesWithTheLiteralEnumeration) {
  for (const known_case& k : known_cases()) {
    if (k.input.max_shell > 60) continue;
    const call& c = k.input;
    EXPECT_EQ(literal::count(c.max_shell, c.scale_x, c.scale_y, c.scale_z, c.radius, c.radius_scale),
              k.count)
        << describe(c) << ": " << k.why;
  }
}

// Sizes of the octahedron: (2N + 1)(2N^2 + 2N + 3) / 3 points.
TEST(KnownCounts, LargeRadiusCountsTheWholeOctahedron) {
  for (int32_t n = 0; n <= 12; ++n) {
    const int64_t size = (2 * int64_t{n} + 1) * (2 * int64_t{n} * n + 2 * n + 3) / 3;
    const call c{n, 1, 1, 1, 100, 1};
    EXPECT_EQ(exported(c), size) << describe(c);
  }
  EXPECT_EQ(exported({5, 1, 1, 1, 100, 1}), 231);
}

TEST(UnusualInputs, NegativeShellGivesZero) {
  for (int32_t n : {-1, -2, -1000, std::numeric_limits<int32_t>::min()}) {
    const call c{n, 1, 1, 1, inf, 1};
    EXPECT_EQ(exported(c), 0) << describe(c);
  }
}

// Flipping the sign of any real changes nothing: weights are squared and the
// threshold is the square of radius * radius_scale.
TEST(Invariants, SignsOfTheRealsDoNotMatter) {
  const call base{6, 1.1, 0.9, 1.3, 5.3, 1.05};
  const int64_t expected = exported(base);
  for (int mask = 1; mask < 32; ++mask) {
    call c = base;
    if (mask & 1) c.scale_x = -c.scale_x;
    if (mask & 2) c.scale_y = -c.scale_y;
    if (mask & 4) c.scale_z = -c.scale_z;
    if (mask & 8) c.radius = -c.radius;
    if (mask & 16) c.radius_scale = -c.radius_scale;
    EXPECT_EQ(exported(c), expected) << describe(c);
  }
}

// A larger octahedron or a larger ellipsoid never counts fewer points.
TEST(Invariants, CountNeverFallsAsShellOrRadiusGrows) {
  const call shapes[] = {
      {0, 1, 1, 1, 0, 1}, {0, 1, 1.3, 0.7, 0, 1}, {0, 0.2, 3, 1, 0, 1}, {0, 0, 1, 0.5, 0, 1}};
  for (const call& shape : shapes) {
    for (int32_t n = 0; n <= 10; ++n) {
      int64_t previous = 0;
      for (double radius = 0; radius <= 14; radius += 0.25) {
        call c = shape;
        c.max_shell = n;
        c.radius = radius;
        const int64_t count = exported(c);
        EXPECT_GE(count, previous) << describe(c) << ": fewer than at a smaller radius";
        if (n > 0) {
          call smaller = c;
          smaller.max_shell = n - 1;
          EXPECT_GE(count, exported(smaller)) << describe(c) << ": fewer than at a smaller shell";
        }
        previous = count;
      }
    }
  }
}

}  // namespace
