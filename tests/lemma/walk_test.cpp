// SPDX-License-Identifier: MIT
// The octahedral shell walk: its order, and that it visits each point once.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <vector>

#include "testing/eight_pass.h"

namespace {

using point = std::array<int32_t, 3>;

// Collects the walk's points in visiting order. The lambda captures nothing, so the vector reaches
// it through the context pointer, and each visit appends one point.
std::vector<point> walk(int32_t max_shell) {
  std::vector<point> points;
  count_reflections_detail::walk_octahedron(
      max_shell,
      [](void* context, int32_t x, int32_t y, int32_t z) {
        static_cast<std::vector<point>*>(context)->push_back({x, y, z});
      },
      &points);
  return points;
}

int64_t shell_of(const point& p) { return std::abs(p[0]) + std::abs(p[1]) + std::abs(p[2]); }

TEST(Walk, NegativeLimitVisitsNothing) {
  EXPECT_TRUE(walk(-1).empty());
  // INT32_MIN has no positive counterpart in int32_t, so a walk that negated its limit would
  // overflow here.
  EXPECT_TRUE(walk(INT32_MIN).empty());
}

TEST(Walk, ShellZeroIsTheOrigin) { EXPECT_EQ(walk(0), (std::vector<point>{{0, 0, 0}})); }

TEST(Walk, OrderOfShellsOneAndTwo) {
  const std::vector<point> expected = {
      {0, 0, 0},
      // shell 1
      {0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0},
      // shell 2
      {0, 0, -2}, {0, 0, 2}, {0, -1, -1}, {0, -1, 1}, {0, 1, -1}, {0, 1, 1}, {0, -2, 0},
      {0, 2, 0}, {-1, 0, -1}, {-1, 0, 1}, {1, 0, -1}, {1, 0, 1}, {-1, -1, 0}, {-1, 1, 0},
      {1, -1, 0}, {1, 1, 0}, {-2, 0, 0}, {2, 0, 0}};
  EXPECT_EQ(walk(2), expected);
}

// Every point of the octahedron once, shell by shell, each shell opening at
// (0, 0, -s) and closing at (s, 0, 0), with 4s^2 + 2 points.
TEST(Walk, EachPointOnceShellByShell) {
  const int32_t n = 7;
  const std::vector<point> points = walk(n);
  const std::set<point> distinct(points.begin(), points.end());
  EXPECT_EQ(distinct.size(), points.size()) << "a point was visited twice";
  // The closed form sums the origin and the shells: for n = 7 it is 15 * 115 / 3 = 575.
  EXPECT_EQ(points.size(), size_t((2 * n + 1) * (2 * n * n + 2 * n + 3) / 3));
  // With the distinct count and the total above, this bound leaves no room for a missing point.
  for (const point& p : points) EXPECT_LE(shell_of(p), n);

  size_t at = 1;  // after the origin
  for (int32_t s = 1; s <= n; ++s) {
    // Shell 1 has 6 points at indices 1 to 6, and shell 2 has 18 at indices 7 to 24.
    const size_t size = 4 * size_t(s) * s + 2;
    // This must be an ASSERT: it ends the test before a short walk is indexed past its end.
    ASSERT_LE(at + size, points.size());
    EXPECT_EQ(points[at], (point{0, 0, -s})) << "first point of shell " << s;
    EXPECT_EQ(points[at + size - 1], (point{s, 0, 0})) << "last point of shell " << s;
    for (size_t k = at; k < at + size; ++k) EXPECT_EQ(shell_of(points[k]), s);
    at += size;
  }
  // Nothing may follow the last shell.
  EXPECT_EQ(at, points.size());
  EXPECT_EQ(walk(3).size(), 63u);
}

}  // namespace
