// SPDX-License-Identifier: MIT
// The cut-stretch kernels, forced one at a time through the test-only
// build, against the references: the literal enumeration and the eight-pass
// count on small shells, and the run loop alone (the method before the
// kernels, itself checked against the references) on shapes up to
// max_shell 1,500, where the SIMD blocks fill.  Each kernel also runs with
// its estimates skewed, so that the lanes fail to prove themselves and the
// exact fallbacks take over, and with the crossover at 0, so that even the
// shortest rows go to it.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "eight_pass.h"
#include "kernel_shapes.h"
#include "literal_count.h"
#include "support.h"
#include "testing.h"

namespace {

using namespace test_support;
namespace cr = count_reflections_detail;

struct variant {
  int kernel;
  int64_t crossover;  // -1: the product's
  int64_t skew;
};

std::string name_of(const variant& v) {
  static const char* const names[] = {"scalar", "sse2", "avx2", "automatic"};
  return std::string(names[v.kernel]) + " crossover " + std::to_string(v.crossover) + " skew " +
         std::to_string(v.skew);
}

// Both kernels; each with the product's crossover and estimates, with every
// stretch forced (crossover 0), and with estimates moved a little and far.
std::vector<variant> variants() {
  std::vector<variant> out;
  std::vector<int> kernels = {cr::testing_kernel_sse2, cr::testing_kernel_automatic};
  if (cr::avx2_available()) kernels.push_back(cr::testing_kernel_avx2);
  for (int k : kernels)
    for (const variant& v : {variant{k, -1, 0}, variant{k, 0, 0}, variant{k, 0, -2}, variant{k, 0, 3},
                             variant{k, 0, 1000}, variant{k, 0, -1000}})
      out.push_back(v);
  return out;
}

int64_t count_with(const variant& v, const call& c, uint64_t* tests = nullptr, uint64_t* levels = nullptr,
                   uint64_t* columns = nullptr) {
  cr::testing_method m;
  m.kernel = v.kernel;
  m.crossover = v.crossover;
  m.skew = v.skew;
  m.tests = tests;
  m.levels = levels;
  m.columns = columns;
  return cr::count_with(m, c.max_shell, c.scale_x, c.scale_y, c.scale_z, c.radius, c.radius_scale);
}

int64_t run_loop_alone(const call& c) { return count_with({cr::testing_kernel_scalar, -1, 0}, c); }

uint64_t seed(uint64_t fixed) {
  const char* text = std::getenv("COUNT_REFLECTIONS_SEED");
  return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 0) ^ fixed : fixed;
}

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
    for (const variant& v : variants())
      EXPECT_EQ(count_with(v, k.input), k.count) << describe(k.input) << ", " << name_of(v) << ": " << k.why;
}

// Small shells, every kind of real, against both references.
TEST(Kernels, AgreeWithTheReferencesOnSmallShells) {
  std::mt19937_64 rng(seed(0x6b65726e));
  std::uniform_real_distribution<double> weight(0.05, 2.5), size(0.1, 1.4);
  const std::vector<variant> all = variants();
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
    for (const variant& v : all) ASSERT_EQ(count_with(v, c), literal) << describe(c) << ", " << name_of(v);
  }
}

TEST(Kernels, AgreeWithTheRunLoopAloneOnLargerShapes) {
  const std::vector<variant> all = variants();
  for (const call& c : larger_shapes(seed(0x1a26e))) {
    const int64_t expected = run_loop_alone(c);
    for (const variant& v : all) ASSERT_EQ(count_with(v, c), expected) << describe(c) << ", " << name_of(v);
  }
}

// Radii a few ulps from the surface through a lattice point, on rows long
// enough for the kernels: the proofs turn on the last bit.
TEST(Kernels, RadiiAtTheRoundingBoundary) {
  std::mt19937_64 rng(seed(0xb0a7d2));
  std::uniform_real_distribution<double> weight(0.3, 2.0);
  const std::vector<variant> all = variants();
  for (int trial = 0; trial < 60; ++trial) {
    const int32_t n = int32_t(60 + rng() % 200);
    const double sx = weight(rng), sy = weight(rng), sz = weight(rng);
    auto odd = [&](int32_t reach) { return double(2 * int32_t(rng() % uint32_t(reach)) + 1); };
    const double x = odd(n / 6), y = odd(n / 6), z = odd(n / 6);
    volatile double px = (sx * sx) * x, py = (sy * sy) * y, pz = (sz * sz) * z;
    volatile double tx = px * x, ty = py * y, tz = pz * z;
    volatile double first_two = tx + ty;
    volatile double sum = first_two + tz;
    double r = std::sqrt(sum);
    for (int k = 0; k < 2; ++k) r = std::nextafter(r, 0.0);
    for (int k = 0; k < 5; ++k, r = std::nextafter(r, inf)) {
      const call c{n, sx, sy, sz, r, 1};
      const int64_t expected = run_loop_alone(c);
      for (const variant& v : all) ASSERT_EQ(count_with(v, c), expected) << describe(c) << ", " << name_of(v);
    }
  }
}

// A bounded ellipsoid at the largest shell limit: the kernels see rows
// that the octahedron never ends.
TEST(Kernels, LargestShellWithABoundedEllipsoid) {
  for (const call& c : bounded_at_the_largest_shell()) {
    const int64_t expected =
        literal::count(bounded_reference_shell, c.scale_x, c.scale_y, c.scale_z, c.radius, c.radius_scale);
    for (const variant& v : variants()) ASSERT_EQ(count_with(v, c), expected) << describe(c) << ", " << name_of(v);
  }
}

// The paths the comparisons above rely on are taken: both sides of the
// split, and, with skewed estimates, the exact fallbacks (more than the two
// tests a unit needs when its estimate proves itself).
TEST(Kernels, BothSidesAndTheFallbacksRun) {
  const call sphere{400, 1, 1, 1, 400 / 1.8, 1};
  for (const variant& v : variants()) {
    if (v.kernel == cr::testing_kernel_automatic) continue;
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

}  // namespace
