// The exported function, called as a host calls it (dlopen + dlsym), on
// cases whose counts are known independently of the code.
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <vector>

#include "support.h"

namespace {

using namespace test_support;

void expect_counts(const std::vector<known_case>& cases) {
  for (const known_case& k : cases)
    EXPECT_EQ(exported(k.input), k.count) << describe(k.input) << ": " << k.why;
}

// Worked by hand from the definition.
TEST(KnownCounts, WorkedByHand) {
  expect_counts({
      {{1, 1, 1, 1, 2, 1}, 7, "every odd coordinate has magnitude 1: S = 3 < 4"},
      {{1, 1, 1, 1, 1.7, 1}, 0, "T = 2.89 < 3, the smallest possible sum"},
      {{2, 1, 1, 1, 3, 1}, 22, "the three points with one coordinate -2 map to a -3: S = 11 > 9"},
      {{2, 1, 1, 1, 3.4, 1}, 25, "T = 11.56 > 11, the largest sum at shell 2"},
      {{3, 1, 1, 1, 4, 1}, 63, "no point of shell <= 3 has two odd coordinates of magnitude 3: S <= 11 < 16"},
      {{2, 1, 0, 0, 2, 1}, 24, "only (-2,0,0) fails: x = -3, S = 9; (2,0,0) maps to 1"},
      {{3, 1, 0, 0, 2, 1}, 56, "the seven points with X = 3, -3 or -2 fail (|x| = 3)"},
      {{2, 0, 1, 0, 2, 1}, 24, "the same with the weight on y"},
      {{2, 0, 0, 1, 2, 1}, 24, "the same with the weight on z"},
      {{3, 0, 0, 1, 2, 1}, 56, "the same with the weight on z"},
      {{1, 1, 0, 0, 1.0000001, 1}, 7, "S = 1 for every point, just below T"},
      {{3, 0, 0, 0, 1e-9, 1}, 63, "zero weights: S = 0 < T for every point"},
  });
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

// Points exactly on the surface are not counted: T > S is strict.
TEST(KnownCounts, SurfaceIsExcluded) {
  expect_counts({
      {{0, 1, 2, 2, 3, 1}, 0, "S = 1 + 4 + 4 = 9 = T"},
      {{0, 1, 2, 2, 3.0000001, 1}, 1, "T just above 9"},
      {{0, 1, 2, 2, -3.0000001, 1}, 1, "the sign of the radius does not matter"},
      {{0, 1, 2, 2, 1.5, 2.0000001}, 1, "T = (1.5 * 2.0000001)^2 > 9"},
      {{0, 1, 2, 2, 1.5, 2}, 0, "T = 3^2 = 9 = S"},
      {{1, 1, 0, 0, 1, 1}, 0, "S = 1 = T at every point"},
      {{3, 0, 0, 0, 0, 1}, 0, "S = 0 = T"},
  });
}

// The threshold is (radius * radius_scale)^2 with the product rounded first,
// and each axis term is (w2 * u) * u, never w2 * (u * u).
TEST(KnownCounts, RoundingOrder) {
  expect_counts({
      {{2, 1.2835132202904338, 0, 0, 3.8505396608713016, 1}, 24,
       "(sx2 * -3) * -3 rounds to exactly T; sx2 * 9 would fall below it and count 25"},
  });
}

// Each count changes when the compiler contracts the named product into its
// sum, so a build that fuses fails here.
TEST(KnownCounts, FusedMultiplyAddWouldChangeTheCount) {
  expect_counts(std::vector<known_case>(std::begin(fused_multiply_add_cases),
                                        std::end(fused_multiply_add_cases)));
}

TEST(UnusualInputs, NaNAndInfinities) {
  expect_counts({
      {{3, 1, 1, 1, qnan, 1}, 0, "NaN threshold"},
      {{3, qnan, 1, 1, 10, 1}, 0, "NaN weight"},
      {{3, 1, 1, 1, 10, qnan}, 0, "NaN radius scale"},
      {{3, 1, 1, 1, inf, 1}, 63, "infinite threshold passes every finite sum"},
      {{3, 1, 1, 1, -inf, -1}, 63, "signs do not matter"},
      {{3, 1, 1, 1, inf, 0}, 0, "inf * 0 is NaN"},
      {{3, inf, 1, 1, inf, 1}, 0, "an infinite weight makes every sum infinite"},
      {{3, 1e200, 1, 1, inf, 1}, 0, "a weight whose square overflows is infinite"},
      {{3, 0, 1, 1, inf, 1}, 63, "a zero weight with an infinite threshold"},
      {{3, 1, 1, 1, 1e200, 1e200}, 63, "the threshold overflows to infinity"},
      {{3, 1e-200, 1e-200, 1e-200, 1e-200, 1}, 0, "sum and threshold both underflow to 0"},
  });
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
