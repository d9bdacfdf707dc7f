// SPDX-License-Identifier: MIT
// The cut-stretch kernels, forced one at a time through the test-only
// build, against the references: the literal enumeration and the eight-pass
// count on small shells, and the run loop alone (the method before the
// kernels, itself checked against the references) on shapes up to
// max_shell 1,500, where the SIMD blocks fill.  Each kernel also runs with
// its estimates skewed, so that the lanes fail to prove themselves and the
// exact fallbacks take over, and with every stretch forced to it (the
// crossover and the gates at 0), so that even the shortest rows go to it.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "testing/eight_pass.h"
#include "kernel_shapes.h"
#include "literal_count.h"
#include "support.h"
#include "policy.h"
#include "testing/testing.h"

namespace {

using namespace test_support;
namespace cr = count_reflections_detail;

// The product's knobs, with kernel `k`.
cr::testing_method method(cr::kernel k) {
  cr::testing_method m;
  m.choice = k;
  return m;
}

// The kernel, and every knob that differs from the product's.
std::string name_of(const cr::testing_method& m) {
  static const char* const names[] = {"run loop alone", "sse2", "avx2", "automatic", "avx512"};
  const cr::testing_method product;
  std::string name = names[static_cast<int>(m.choice)];
  auto knob = [&](const char* what, int64_t value, int64_t shipped) {
    if (value != shipped) name += std::string(", ") + what + " " + std::to_string(value);
  };
  knob("crossover", m.crossover, product.crossover);
  knob("shortest stretch", m.shortest_stretch, product.shortest_stretch);
  knob("call size", m.call_size, product.call_size);
  knob("AVX2 after units", m.avx2_after_units, product.avx2_after_units);
  knob("streak limit", m.streak_limit, product.streak_limit);
  knob("skew", m.skew, product.skew);
  if (m.rescales != product.rescales) name += m.rescales ? ", rescaled" : ", not rescaled";
  if (m.refuses_avx2 != product.refuses_avx2) name += m.refuses_avx2 ? ", AVX2 refused" : ", AVX2 not refused";
  if (m.refuses_avx512 != product.refuses_avx512)
    name += m.refuses_avx512 ? ", AVX-512 refused" : ", AVX-512 not refused";
  return name;
}

// The kernels this CPU runs (AVX2 and AVX-512 where it has them) and the
// automatic choice; each with the product's knobs,
// with every stretch forced to it, forced with estimates moved a little
// and far, and forced with streaks that flush after every block or every
// third.
std::vector<cr::testing_method> variants() {
  std::vector<cr::testing_method> out;
  std::vector<cr::kernel> kernels = {cr::kernel::sse2, cr::kernel::automatic};
  if (cr::avx2_available()) kernels.push_back(cr::kernel::avx2);
  if (cr::avx512_available()) kernels.push_back(cr::kernel::avx512);
  for (const cr::kernel k : kernels) {
    out.push_back(method(k));
    for (const int64_t skew : {0, -2, 3, 1000, -1000}) {
      cr::testing_method forced = cr::every_stretch_forced(k);
      forced.skew = skew;
      out.push_back(forced);
    }
    for (const int64_t streak_limit : {1, 3}) {
      cr::testing_method forced = cr::every_stretch_forced(k);
      forced.streak_limit = streak_limit;
      out.push_back(forced);
    }
  }
  return out;
}

int64_t count_with(cr::testing_method m, const call& c, uint64_t* tests = nullptr, uint64_t* levels = nullptr,
                   uint64_t* columns = nullptr) {
  m.tests = tests;
  m.levels = levels;
  m.columns = columns;
  return cr::count_with(m, c.max_shell, c.scale_x, c.scale_y, c.scale_z, c.radius, c.radius_scale);
}

int64_t run_loop_alone(const call& c) { return count_with(method(cr::kernel::run_loop_alone), c); }

TEST(Kernels, Avx2IsThereUnderCi) {
  if (!cr::avx2_available()) {
    if (std::getenv("CI") != nullptr) FAIL() << "CI is set and this CPU has no AVX2: that kernel goes untested";
    GTEST_SKIP() << "no AVX2 on this CPU";
  }
}

// The table of known counts (its rounding-order and operand-order
// fixtures among them), with every stretch forced to a kernel.
TEST(Kernels, TableOfKnownCounts) {
  for (const known_case& k : known_cases())
    for (const cr::testing_method& v : variants())
      EXPECT_EQ(count_with(v, k.input), k.count) << describe(k.input) << ", " << name_of(v) << ": " << k.why;
}

// Small shells, every kind of real, against both references.
TEST(Kernels, AgreeWithTheReferencesOnSmallShells) {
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

TEST(Kernels, AgreeWithTheRunLoopAloneOnLargerShapes) {
  const std::vector<cr::testing_method> all = variants();
  for (const call& c : larger_shapes(seed(0x1a26e))) {
    const int64_t expected = run_loop_alone(c);
    for (const cr::testing_method& v : all) ASSERT_EQ(count_with(v, c), expected) << describe(c) << ", " << name_of(v);
  }
}

// Radii a few ulps from the surface through a lattice point, on rows long
// enough for the kernels: the proofs turn on the last bit.
TEST(Kernels, RadiiAtTheRoundingBoundary) {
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

TEST(Kernels, OverflowBoundaryAndSubnormalWeights) {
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
TEST(Kernels, LargestShellWithABoundedEllipsoid) {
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
TEST(Kernels, BothSidesAndTheFallbacksRun) {
  const call sphere{400, 1, 1, 1, 400 / 1.8, 1};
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
TEST(Kernels, AColumnReachingTheBandEndsTheStretch) {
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

}  // namespace

namespace {

struct gated {
  call c;
  bool served;  // the kernels estimate some unit
  const char* why;
};

uint64_t units_of(cr::testing_method m, const call& c, int64_t* count) {
  uint64_t levels = 0, columns = 0;
  m.levels = &levels;
  m.columns = &columns;
  *count = cr::count_with(m, c.max_shell, c.scale_x, c.scale_y, c.scale_z, c.radius, c.radius_scale);
  return levels + columns;
}

// The gate takes weights along the run and the column only below 2^1020
// (0.25 / w must stay normal): at exactly 2^1020 the kernels stay out, one
// ulp below it they serve, along either axis, with every stretch forced.
// Each shape has cut columns, so the kernels would have work; each count
// against the literal enumeration.
TEST(Kernels, GateRefusesWeightsFromTwoToThe1020) {
  const double below = 0x1.fffffffffffffp509;  // its square is below 2^1020
  const double light = 0x1p511 / 20;           // a squared weight of 2^1020 / 100
  const std::vector<gated> shapes = {
      // Rows along x, the run along y (2^1020), the column along z.
      {{60, 0x1p510, 0x1p510, light, 0x1.3988e1409212ep+511, 1}, false, "run weight 2^1020"},
      {{60, 0x1p510, below, light, 0x1.3988e1409212ep+511, 1}, true, "run weight just below 2^1020"},
      // Rows along z, the run along x, the column along y (2^1020).
      {{100, light, 0x1p510, 0x1.0f876ccdf6cd9p+510, 0x1.a0bce0efc51b3p+511, 1}, false, "column weight 2^1020"},
      {{100, light, below, 0x1.0f876ccdf6cd9p+510, 0x1.a0bce0efc51b3p+511, 1}, true,
       "column weight just below 2^1020"},
  };
  for (const gated& g : shapes) {
    const call& c = g.c;
    const int64_t literal = literal::count(c.max_shell, c.scale_x, c.scale_y, c.scale_z, c.radius, c.radius_scale);
    for (const cr::testing_method& v : variants())
      ASSERT_EQ(count_with(v, c), literal) << describe(c) << ", " << name_of(v);
    int64_t count = 0;
    EXPECT_EQ(units_of(cr::every_stretch_forced(cr::kernel::sse2), c, &count) > 0, g.served)
        << describe(c) << ": " << g.why;
    EXPECT_EQ(count, literal) << describe(c);
  }
}

// The call-size gate on its own: a call whose reach passes the crossover
// but whose rows times columns stay below the call size is left to the run
// loop, unless the call size is lowered; a call size no call reaches keeps
// the kernels out of every call.  And the automatic choice asks for AVX2
// after any amount of SSE2 work, the very first stretch included, without
// changing a count.
TEST(Kernels, CallSizeAndTheSwitchToAvx2) {
  const call small{100, 1, 1, 1, 55, 1};  // reaches about 27 along each axis: 28 x 28 < 4096
  int64_t expected = run_loop_alone(small), count = 0;
  cr::testing_method m = method(cr::kernel::automatic);
  EXPECT_EQ(units_of(m, small, &count), 0u) << describe(small) << ": the product's call size admits it";
  EXPECT_EQ(count, expected) << describe(small);
  m.call_size = 0;
  EXPECT_GT(units_of(m, small, &count), 0u) << describe(small) << ": call size 0 leaves it out";
  EXPECT_EQ(count, expected) << describe(small);
  for (const call& c : larger_shapes(seed(0x5177c4))) {
    expected = run_loop_alone(c);
    cr::testing_method never = cr::every_stretch_forced(cr::kernel::sse2);
    never.call_size = INT64_MAX;
    EXPECT_EQ(units_of(never, c, &count), 0u) << describe(c) << ": a call size no call reaches";
    ASSERT_EQ(count, expected) << describe(c);
    for (const int64_t after : {0, 1, 64}) {
      for (cr::testing_method automatic :
           {method(cr::kernel::automatic), cr::every_stretch_forced(cr::kernel::automatic)}) {
        automatic.avx2_after_units = after;
        units_of(automatic, c, &count);
        ASSERT_EQ(count, expected) << describe(c) << ", AVX2 asked for: " << name_of(automatic);
        automatic.refuses_avx2 = true;  // a CPU without AVX2: the call goes on with SSE2
        units_of(automatic, c, &count);
        ASSERT_EQ(count, expected) << describe(c) << ", AVX2 refused: " << name_of(automatic);
      }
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
TEST(Kernels, ColumnPhaseReachesTheNearCapBand) {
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
TEST(Kernels, SaturationInsideAStretch) {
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

}  // namespace

// The slow lanes' rarer paths, in every lane set and row axis: a level whose
// run reaches the row's end (the stretch ends the row from its levels), and
// a column whose exact fallback is bounded by the limit before it, or by
// the near-cap band.  Found by a search with counters on those paths in a
// copy of the kernel, every stretch forced and, for the
// fallbacks, estimates skewed by 3.
TEST(Kernels, SlowLanesRarerPaths) {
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
  std::vector<cr::kernel> kernels = {cr::kernel::sse2};
  if (cr::avx2_available()) kernels.push_back(cr::kernel::avx2);
  if (cr::avx512_available()) kernels.push_back(cr::kernel::avx512);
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

// Which lane set takes the stretches: the SSE2 kernel first, then the
// widest the CPU has once the call has asked for it (at once here): AVX-512
// where the CPU has it and it is not refused, else AVX2; never a wider one
// when AVX2 is refused (a CPU without it) or when SSE2 is forced, and
// always the one forced.
TEST(Kernels, TheLaneSetThatRuns) {
  if (!cr::avx2_available()) GTEST_SKIP() << "no AVX2 on this CPU";
  const bool avx512 = cr::avx512_available();
  const call sphere{400, 1, 1, 1, 400 / 1.8, 1};
  const int64_t expected = run_loop_alone(sphere);
  struct choice {
    const char* what;
    cr::kernel kernel;
    bool refuse, refuse_avx512;
    bool wide_expected, avx512_expected;  // a stretch past SSE2; one with AVX-512
  };
  std::vector<choice> choices = {{"automatic, asked at once", cr::kernel::automatic, false, false, true, avx512},
                                 {"automatic, AVX2 refused", cr::kernel::automatic, true, false, false, false},
                                 {"automatic, AVX-512 refused", cr::kernel::automatic, false, true, true, false},
                                 {"SSE2 forced", cr::kernel::sse2, false, false, false, false},
                                 {"AVX2 forced", cr::kernel::avx2, false, false, true, false}};
  if (avx512) choices.push_back({"AVX-512 forced", cr::kernel::avx512, false, false, true, true});
  for (const choice& ch : choices) {
    cr::testing_method m = method(ch.kernel);
    m.avx2_after_units = 0;
    m.refuses_avx2 = ch.refuse;
    m.refuses_avx512 = ch.refuse_avx512;
    uint64_t wide = 0, widest = 0, levels = 0;
    m.avx2_stretches = &wide;
    m.avx512_stretches = &widest;
    m.levels = &levels;
    ASSERT_EQ(cr::count_with(m, sphere.max_shell, sphere.scale_x, sphere.scale_y, sphere.scale_z, sphere.radius,
                             sphere.radius_scale),
              expected)
        << ch.what;
    ASSERT_GT(levels, 0u) << ch.what << ": no stretch at all";
    EXPECT_EQ(wide > 0, ch.wide_expected) << ch.what << ": " << wide << " stretches past SSE2";
    EXPECT_EQ(widest > 0, ch.avx512_expected) << ch.what << ": " << widest << " stretches with AVX-512";
    if (ch.wide_expected && !ch.avx512_expected) EXPECT_EQ(widest, 0u) << ch.what;
  }
}

// The switch to AVX2 with every knob as the product has it: a call whose
// SSE2 work stays below the switch point never asks, and one that passes it
// well hands its later stretches to AVX2.  (The work a call would do with
// SSE2 alone is counted with AVX2 refused; it is the same with AVX2, since
// the two lane sets of four estimate the same units.  AVX-512 estimates up
// to the end of its blocks of eight where a stretch ends, so it is refused
// for that count, and then let take the stretches where the CPU has it.)
// A switch that never comes costs
// large calls twice the time, and one that comes at once costs small calls
// a cpuid: no count shows either.
TEST(Kernels, TheProductSwitchesToAvx2PastItsSwitchPoint) {
  if (!cr::avx2_available()) GTEST_SKIP() << "no AVX2 on this CPU";
  const uint64_t switch_point = static_cast<uint64_t>(cr::product_policy::avx2_after_units());
  struct shape {
    call c;
    bool asks;  // passes the switch point
  };
  for (const shape& s : {shape{{300, 1, 1, 1, 300 / 1.8, 1}, false}, shape{{800, 1, 1, 1, 800 / 1.8, 1}, true},
                         shape{{3000, 1, 3, 0.5, 1000, 1}, true}}) {
    const call& c = s.c;
    cr::testing_method sse2_only;
    sse2_only.refuses_avx2 = true;
    int64_t expected = 0;
    const uint64_t units = units_of(sse2_only, c, &expected);
    if (s.asks) {
      ASSERT_GE(units, 2 * switch_point) << describe(c) << ": the shape no longer passes the switch point well";
    } else {
      ASSERT_LT(units, switch_point) << describe(c) << ": the shape no longer stays below the switch point";
    }
    cr::testing_method product;
    product.refuses_avx512 = true;
    uint64_t avx2 = 0;
    product.avx2_stretches = &avx2;
    int64_t count = 0;
    EXPECT_EQ(units_of(product, c, &count), units) << describe(c);
    EXPECT_EQ(count, expected) << describe(c);
    if (s.asks) {
      EXPECT_GT(avx2, 0u) << describe(c) << ": " << units << " units, and no stretch went to AVX2";
    } else {
      EXPECT_EQ(avx2, 0u) << describe(c) << ": " << units << " units, below the switch point " << switch_point;
    }
    cr::testing_method shipped;
    uint64_t avx512 = 0;
    shipped.avx512_stretches = &avx512;
    EXPECT_EQ(units_of(shipped, c, &count) > 0, units > 0) << describe(c);
    EXPECT_EQ(count, expected) << describe(c);
    EXPECT_EQ(avx512 > 0, s.asks && cr::avx512_available())
        << describe(c) << ": " << avx512 << " stretches with AVX-512, " << units << " units with SSE2 alone";
  }
}
