// SPDX-License-Identifier: MIT
// The cut-stretch kernels give the count: each forced one at a time
// through the test-only build, against the references (the literal
// enumeration and the eight-pass count on small shells, and the run loop
// alone, the method before the kernels, itself checked against the
// references, on shapes up to max_shell 1,500, where the SIMD blocks fill).
// Each kernel also runs with its estimates skewed, so that the lanes fail
// to prove themselves and the exact fallbacks take over, and with every
// stretch forced to it (the crossover and the gates at 0), so that even the
// shortest rows go to it.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "testing/eight_pass.h"
#include "kernel_shapes.h"
#include "kernel_variants.h"
#include "literal_count.h"
#include "support.h"
#include "policy.h"
#include "testing/testing.h"

namespace {

using namespace test_support;
using namespace kernel_variants;
namespace cr = count_reflections_detail;


// The table of known counts (its rounding-order and operand-order
// fixtures among them), with every stretch forced to a kernel.
TEST(KernelEquivalence, TableOfKnownCounts) {
  for (const known_case& k : known_cases())
    for (const cr::testing_method& v : variants())
      EXPECT_EQ(count_with(v, k.input), k.count) << describe(k.input) << ", " << name_of(v) << ": " << k.why;
}

// Small shells, every kind of real, against both references.
TEST(KernelEquivalence, AgreeWithTheReferencesOnSmallShells) {
  std::mt19937_64 rng(seed(0x6b65726e));
  std::uniform_real_distribution<double> weight(0.05, 2.5), size(0.1, 1.4);
  const std::vector<cr::testing_method> all = variants();
  for (int trial = 0; trial < 400; ++trial) {
    call c{int32_t(1 + rng() % 30), weight(rng), weight(rng), weight(rng), 0, 1};
    c.radius = size(rng) * c.max_shell;
    if (rng() % 4 == 0) c.radius_scale = 0.5 + double(rng() % 64) / 32;
    if (rng() % 8 == 0) c.scale_y = std::ldexp(c.scale_y, -520);  // a squared weight near underflow
    if (rng() % 8 == 0) c.radius = inf;
    const int64_t literal = literal::count(c.max_shell, c.scale_x, c.scale_y, c.scale_z, c.radius, c.radius_scale);
    ASSERT_EQ(cr::count_eight_pass(c.max_shell, c.scale_x, c.scale_y, c.scale_z, c.radius, c.radius_scale),
              literal)
        << describe(c);
    for (const cr::testing_method& v : all) ASSERT_EQ(count_with(v, c), literal) << describe(c) << ", " << name_of(v);
  }
}

TEST(KernelEquivalence, AgreeWithTheRunLoopAloneOnLargerShapes) {
  const std::vector<cr::testing_method> all = variants();
  for (const call& c : larger_shapes(seed(0x1a26e))) {
    const int64_t expected = run_loop_alone(c);
    for (const cr::testing_method& v : all) ASSERT_EQ(count_with(v, c), expected) << describe(c) << ", " << name_of(v);
  }
}

// Radii a few ulps from the surface through a lattice point, on rows long
// enough for the kernels: the proofs turn on the last bit.
TEST(KernelEquivalence, RadiiAtTheRoundingBoundary) {
  std::mt19937_64 rng(seed(0xb0a7d2));
  std::uniform_real_distribution<double> weight(0.3, 2.0);
  const std::vector<cr::testing_method> all = variants();
  for (int trial = 0; trial < 60; ++trial) {
    const int32_t n = int32_t(60 + rng() % 200);
    const double sx = weight(rng), sy = weight(rng), sz = weight(rng);
    auto odd = [&](int32_t reach) { return double(2 * int32_t(rng() % uint32_t(reach)) + 1); };
    const double x = odd(n / 6), y = odd(n / 6), z = odd(n / 6);
    double r = std::sqrt(sum_at(sx, sy, sz, x, y, z));
    for (int k = 0; k < 2; ++k) r = std::nextafter(r, 0.0);
    for (int k = 0; k < 5; ++k, r = std::nextafter(r, inf)) {
      const call c{n, sx, sy, sz, r, 1};
      const int64_t expected = run_loop_alone(c);
      for (const cr::testing_method& v : all)
        ASSERT_EQ(count_with(v, c), expected) << describe(c) << ", " << name_of(v);
    }
  }
}

// The two shapes whose arithmetic is unusual.  With an infinite threshold a
// point passes when its sum does not overflow, so the boundary is where S
// reaches DBL_MAX: the unit sphere scaled so that S overflows at radius R.
// With squared weights below 2^-1022 the count scales the test into the
// normal range: weights of 1e-160, all or some of them, with thresholds
// subnormal, normal and so large that the scale is cut short.  Each against
// the literal enumeration on small shells, and against the run loop alone
// without the rescaling at kernel sizes; each with and without it.
std::vector<call> unusual_arithmetic(int32_t R) {
  const double edge = std::sqrt(std::numeric_limits<double>::max()) / R;
  const double tiny = 1e-160;
  return {
      {2 * R, edge, edge, edge, inf, 1},
      {2 * R, edge, 1.3 * edge, 0.7 * edge, inf, 1},
      {2 * R, tiny, tiny, tiny, tiny * R, 1},
      {2 * R, tiny, 1.3 * tiny, 0.7 * tiny, tiny * R, 1},
      {2 * R, 1, tiny, 1.3 * tiny, 0.6 * R, 1},                       // normal and subnormal weights
      {2 * R, tiny, tiny, tiny, 0x1p-530 * R, 0x1p-530},               // a subnormal threshold too
      {2 * R, 1e-170, 1.1e-170, 0.9e-170, 1e-170 * R, 1},             // squares near the smallest subnormal
      {2 * R, tiny, 1, 1, 0x1p490, 1},                                // T near 2^980: the scale is cut short
      // T = 1.5 * 2^980, cut short, with the boundary inside the octahedron:
      // scaled one power of two too far, T' would overflow.
      {2 * R, tiny, 0x1p490 / R, 0x1p490 / R, 0x1p490, 1.2247448713915890},
      {2 * R, tiny, tiny, tiny, inf, 1},                               // infinite T: not scaled
      {2 * R, tiny, edge, edge, inf, 1},                               // ... with the overflow boundary
  };
}

TEST(KernelEquivalence, OverflowBoundaryAndSubnormalWeights) {
  std::vector<cr::testing_method> all = variants();
  for (const cr::testing_method& v : variants()) {
    cr::testing_method unscaled = v;
    unscaled.rescales = false;
    all.push_back(unscaled);
  }
  for (const int32_t R : {6, 15}) {
    for (const call& c : unusual_arithmetic(R)) {
      const int64_t literal = literal::count(c.max_shell, c.scale_x, c.scale_y, c.scale_z, c.radius, c.radius_scale);
      ASSERT_EQ(exported(c), literal) << describe(c);
      for (const cr::testing_method& v : all) ASSERT_EQ(count_with(v, c), literal) << describe(c) << ", " << name_of(v);
    }
  }
  for (const int32_t R : {200, 700}) {
    for (const call& c : unusual_arithmetic(R)) {
      cr::testing_method alone = method(cr::kernel::run_loop_alone);
      alone.rescales = false;
      const int64_t expected = count_with(alone, c);
      ASSERT_EQ(exported(c), expected) << describe(c);
      for (const cr::testing_method& v : all)
        ASSERT_EQ(count_with(v, c), expected) << describe(c) << ", " << name_of(v);
    }
  }
}

// A bounded ellipsoid at the largest shell limit: the kernels see rows
// that the octahedron never ends.
TEST(KernelEquivalence, LargestShellWithABoundedEllipsoid) {
  for (const call& c : bounded_at_the_largest_shell()) {
    const int64_t expected =
        literal::count(bounded_reference_shell, c.scale_x, c.scale_y, c.scale_z, c.radius, c.radius_scale);
    for (const cr::testing_method& v : variants())
      ASSERT_EQ(count_with(v, c), expected) << describe(c) << ", " << name_of(v);
  }
}

// The paths the comparisons above rely on are taken: both sides of the
// split, and, with skewed estimates, the exact fallbacks (more than the two
// tests a unit needs when its estimate proves itself).
//
// (A near-sphere: an exact sphere is mirrored, and its rows hardly need the
// columns below the split.)
TEST(KernelEquivalence, BothSidesAndTheFallbacksRun) {
  const call sphere{400, 1, 1.001, 0.999, 400 / 1.8, 1};
  for (const cr::testing_method& v : variants()) {
    if (v.choice == cr::kernel::automatic) continue;
    uint64_t tests = 0, levels = 0, columns = 0;
    ASSERT_EQ(count_with(v, sphere, &tests, &levels, &columns), run_loop_alone(sphere)) << name_of(v);
    EXPECT_GT(levels, 1000u) << name_of(v);
    EXPECT_GT(columns, 1000u) << name_of(v);
    if (v.skew != 0) {
      EXPECT_GT(tests, 3 * (levels + columns)) << name_of(v) << ": the fallbacks hardly ran";
    } else {
      EXPECT_LT(tests, 3 * (levels + columns)) << name_of(v) << ": the estimates hardly proved themselves";
    }
  }
}

// Where the rounding of subnormal squared weights (not rescaled) bends the
// boundary, a column of the column phase can reach the near-cap band: the
// kernel must hand the row back there rather than place the column as cut.
// Found by a search of such calls with every stretch forced.
TEST(KernelEquivalence, AColumnReachingTheBandEndsTheStretch) {
  const std::vector<call> bent = {
      {354, 0x1.64db03c4031cdp-536, 0x1.445633df74f3dp-536, 0x1.8026d6210853p-536, 0x1.338b650f54b8dp-528, 1},
      {363, 0x1.7c351c8886f77p-536, 0x1.8426cb105da41p-536, 0x1.5a71e9a19e923p-536, 0x1.3aa355578d309p-528, 1},
      {363, 0x1.86c7f355006d2p-536, 0x1.88dcd8bc06371p-536, 0x1.57033ace930aap-536, 0x1.5ba8b2d4b3f0cp-528, 1},
  };
  for (const call& c : bent) {
    cr::testing_method alone = method(cr::kernel::run_loop_alone);
    alone.rescales = false;
    const int64_t expected = count_with(alone, c);
    for (cr::testing_method v : variants()) {
      v.rescales = false;
      ASSERT_EQ(count_with(v, c), expected) << describe(c) << ", " << name_of(v);
    }
  }
}


// The column phase hands a column back to the run loop when its limit
// reaches the near-cap band.  With exact arithmetic that never happens (the
// split is where the boundary runs closest to the band, so the levels reach
// it first); here the squared weights are a few multiples of 2^-1074, so
// the split's own estimate rounds in the subnormal range, lands above the
// boundary's slope of -1, and leaves the band to the columns.  (Shells
// below 64 are never rescaled.)  Found by a search with a counter on that
// exit in a copy of the kernel; rows along x and along z.
TEST(KernelEquivalence, ColumnPhaseReachesTheNearCapBand) {
  const std::vector<call> shapes = {
      {62, 0x1.645640568c1c3p-535, 0x1p-536, 0x1p-537, 0x1.f0fdf3b645a1dp-532, 1},
      {36, 0x1.7aa10d193c22dp-535, 0x1.bb67ae8584caap-537, 0x1p-537, 0x1.10bc6a7ef9db2p-532, 1},
      {56, 0x1.3988e1409212ep-536, 0x1p-537, 0x1.a3ad12a1da16p-535, 0x1.9df3b645a1cacp-532, 1},
      {39, 0x1.a887293fd6f34p-536, 0x1.6a09e667f3bcdp-537, 0x1.03f81f636b80cp-534, 0x1.82916872b020cp-532, 1},
  };
  for (const call& c : shapes) {
    const int64_t literal = literal::count(c.max_shell, c.scale_x, c.scale_y, c.scale_z, c.radius, c.radius_scale);
    ASSERT_EQ(exported(c), literal) << describe(c);
    for (const cr::testing_method& v : variants())
      ASSERT_EQ(count_with(v, c), literal) << describe(c) << ", " << name_of(v);
  }
}

// The count saturates at INT64_MAX inside the kernels' part of the run
// loop: one row (a = 1) holds the whole octahedron's slab but for a wedge
// at the vertex of the run axis, and the wedge's cut columns go to a
// stretch, the last thing the row adds.  At max_shell 1073758596 the count
// is 529823103 short of INT64_MAX; one shell more, and the stretch takes
// it past (found with a counter on that return in a copy of the run loop).
// The kernels, every variant, and the exported function against the run
// loop alone, on both sides.
TEST(KernelEquivalence, SaturationInsideAStretch) {
  const std::vector<call> calls = {
      {1073758596, 0x1.0001061p+31, 1, 0.5, 0x1.1de6ea7d6fcc4p+31, 1},
      {1073758597, 0x1.00010614p+31, 1, 0.5, 0x1.1de6ea81e8a97p+31, 1},
  };
  EXPECT_EQ(run_loop_alone(calls[0]), INT64_MAX - 529823103) << describe(calls[0]);
  EXPECT_EQ(run_loop_alone(calls[1]), INT64_MAX) << describe(calls[1]);
  for (const call& c : calls) {
    const int64_t expected = run_loop_alone(c);
    ASSERT_EQ(exported(c), expected) << describe(c);
    for (const cr::testing_method& v : variants())
      ASSERT_EQ(count_with(v, c), expected) << describe(c) << ", " << name_of(v);
  }
}

// The slow lanes' rarer paths, in every lane set and row axis: a level whose
// run reaches the row's end (the stretch ends the row from its levels), and
// a column whose exact fallback is bounded by the limit before it, or by
// the near-cap band.  Found by a search with counters on those paths in a
// copy of the kernel, every stretch forced and, for the
// fallbacks, estimates skewed by 3.
TEST(KernelEquivalence, SlowLanesRarerPaths) {
  struct fixture {
    const char* what;
    call c;
    int64_t skew;
  };
  const std::vector<fixture> fixtures = {
      {"a level reaches the row's end, rows along x",
       {87, 0x1.ff07a5b967a4ep+0, 0x1.43e6390b93608p+0, 0x1.1e211228e28b8p+0, 0x1.347a872430883p+6, 1}, 0},
      {"a level reaches the row's end, rows along z",
       {157, 0x1.103a1cca9a2f5p+1, 0x1.42254aa1e4988p+0, 0x1.1e0b02fe6a8dp+1, 0x1.8b2b716bcebfap+7, 1}, 0},
      {"a column's fallback bounded by the limit before it, rows along x",
       {127, 0x1.2a72130e89c9fp+1, 0x1.2a48dd8b28cf2p+0, 0x1.0e33b40229af6p+1, 0x1.0cd023ebc8d6ap+5, 1}, 3},
      {"a column's fallback bounded by the limit before it, rows along z",
       {44, 0x1.392d8f319fbfbp+1, 0x1.561e54d47ca97p+1, 0x1.5fc73e25800c1p+1, 0x1.47c9dcc491992p+4, 1}, 3},
      {"a column's fallback bounded by the band, rows along x",
       {132, 0x1.5804b0e65e668p+1, 0x1.0389ee1faf2dp+1, 0x1.9d1ee9dcf0a48p+0, 0x1.3201f4fb02d45p+7, 1}, 3},
      {"a column's fallback bounded by the band, rows along z",
       {157, 0x1.103a1cca9a2f5p+1, 0x1.42254aa1e4988p+0, 0x1.1e0b02fe6a8dp+1, 0x1.8b2b716bcebfap+7, 1}, 3},
  };
  const cr::kernel_list kernels = cr::kernels_available();
  for (const fixture& f : fixtures) {
    const call& c = f.c;
    const int64_t literal = literal::count(c.max_shell, c.scale_x, c.scale_y, c.scale_z, c.radius, c.radius_scale);
    for (const cr::kernel k : kernels) {
      cr::testing_method forced = cr::every_stretch_forced(k);
      forced.skew = f.skew;
      ASSERT_EQ(count_with(forced, c), literal) << describe(c) << ", " << name_of(forced) << ": " << f.what;
    }
  }
}

}  // namespace
