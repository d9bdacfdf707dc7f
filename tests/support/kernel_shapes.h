// SPDX-License-Identifier: MIT
// The kernel-sized calls of the suite, shared by the kernel tests (which
// check every forced kernel on them) and the hostile-host tests (which make
// the largest of them under a minimal stack).
#ifndef COUNT_REFLECTIONS_TESTS_KERNEL_SHAPES_H
#define COUNT_REFLECTIONS_TESTS_KERNEL_SHAPES_H

#include <cstdint>
#include <random>
#include <vector>

#include "support.h"

namespace test_support {

// The shapes of the benchmark, and random ellipsoids, from max_shell 50 to
// 1,500: the rows are long enough for whole blocks, both sides of the
// slope -1 split and rows that end in full runs or the near-cap band; a
// quarter of the random ones, and two square floors a shell, with equal
// weights along x and y (mirrored).
inline std::vector<call> larger_shapes(uint64_t seed) {
  std::vector<call> shapes;
  for (int32_t n : {50, 120, 400, 1500}) {
    const double m = n;
    shapes.push_back({n, 1, 1, 1, m / 1.8, 1});       // sphere just inside the octahedron
    shapes.push_back({n, 1, 0.999, 0.996, 0.58 * m, 1});  // grazing the faces
    shapes.push_back({n, 1, 1, 1, 0.65 * m, 1});      // cut by the faces
    shapes.push_back({n, 1, 1.3, 0.7, m, 1});         // general
    shapes.push_back({n, 1, 0.05, 3, m, 1});          // elongated
    shapes.push_back({n, 1, 1.3, 0, m, 1});           // one zero weight
    shapes.push_back({n, 1, 1, 0.6, 0.55 * m, 1});    // a square floor, long along z: mirrored rows along x
    shapes.push_back({n, 1, 1, 1.7, 0.7 * m, 1});     // a square floor, short along z: mirrored rows along z
  }
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> weight(0.2, 3.0), size(0.2, 1.2);
  for (int trial = 0; trial < 40; ++trial) {
    const int32_t n = int32_t(50 + rng() % 350);
    const double x = weight(rng), y = trial % 4 == 1 ? x : weight(rng);  // a quarter mirrored
    shapes.push_back({n, x, y, weight(rng), size(rng) * n, trial % 3 == 0 ? 0.75 : 1.0});
  }
  return shapes;
}

// Bounded ellipsoids at the largest shell limit, INT32_MAX: the kernels see
// rows that the octahedron never ends.  Each fits in max_shell 60, so the
// literal enumeration at 60 gives its count.
constexpr int32_t bounded_reference_shell = 60;
inline std::vector<call> bounded_at_the_largest_shell() {
  return {{2147483647, 1, 1, 1, 19.5, 1}, {2147483647, 1, 1.3, 0.7, 13, 1}, {2147483647, 0.6, 1.1, 0.8, 14, 1}};
}

}  // namespace test_support

#endif
