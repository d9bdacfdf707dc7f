// SPDX-License-Identifier: MIT
// Which kernel takes which work: the gates that keep the kernels out (the
// weights' range, the call's size), the lane set that runs, and the switch
// to AVX2 with the product's own knobs.  Every count is checked too.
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

TEST(KernelDispatch, Avx2IsThereUnderCi) {
#if !defined(__x86_64__)
  GTEST_SKIP() << "no AVX2 kernel on this architecture";
#endif
  if (!cr::avx2_available()) {
    if (std::getenv("CI") != nullptr) FAIL() << "CI is set and this CPU has no AVX2: that kernel goes untested";
    GTEST_SKIP() << "no AVX2 on this CPU";
  }
}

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
TEST(KernelDispatch, GateRefusesWeightsFromTwoToThe1020) {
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
    EXPECT_EQ(units_of(cr::every_stretch_forced(first_kernel()), c, &count) > 0, g.served)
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
TEST(KernelDispatch, CallSizeAndTheSwitchToAvx2) {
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
    cr::testing_method never = cr::every_stretch_forced(first_kernel());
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

// Which lane set takes the stretches: the SSE2 kernel first, then the
// widest the CPU has once the call has asked for it (at once here): AVX-512
// where the CPU has it and it is not refused, else AVX2; never a wider one
// when AVX2 is refused (a CPU without it) or when SSE2 is forced, and
// always the one forced.
TEST(KernelDispatch, TheLaneSetThatRuns) {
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
  }
}

// The switch to AVX2 with every knob as the product has it: a call whose
// SSE2 work stays below the switch point never asks, and one that passes it
// well hands its later stretches to AVX2.  (The work a call would do with
// SSE2 alone is counted with AVX2 refused; it is the same with AVX2, since
// the two lane sets of four estimate the same units.  AVX-512 estimates up
// to the end of its blocks of eight where a stretch ends, so it is refused
// for that count, then let take the stretches where the CPU has it.)  A
// switch that never comes costs large calls twice the time, and one that
// comes at once costs small calls a cpuid: no count shows either.
TEST(KernelDispatch, TheProductSwitchesToAvx2PastItsSwitchPoint) {
  if (!cr::avx2_available()) GTEST_SKIP() << "no AVX2 on this CPU";
  const uint64_t switch_point = static_cast<uint64_t>(cr::product_policy::avx2_after_units());
  struct shape {
    call c;
    bool asks;  // passes the switch point
  };
  for (const shape& s : {shape{{300, 1, 1, 1, 300 / 1.8, 1}, false}, shape{{800, 1, 1.001, 1, 800 / 1.8, 1}, true},
                         shape{{1600, 1, 1, 1, 1600 / 1.8, 1}, true}, shape{{3000, 1, 3, 0.5, 1000, 1}, true}}) {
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
    count = 0;
    units_of(shipped, c, &count);
    EXPECT_EQ(count, expected) << describe(c);
    EXPECT_EQ(avx512 > 0, s.asks && cr::avx512_available())
        << describe(c) << ": " << avx512 << " stretches with AVX-512, " << units << " units with SSE2 alone";
  }
}

// What makes the AVX-512 path fast, counted natively (valgrind, and so the
// instruction budgets, cannot run AVX-512, and no count shows it): every
// kernel's blocks are as wide as its registers (SSE2, AVX2 and NEON four
// doubles, AVX-512 eight), and with the product's knobs a large call asks
// the CPU once, then gives the widest lane set the CPU has (AVX-512, else
// AVX2) nearly all of its units.  A lane set whose width is cut, or a call
// that asks the CPU at every stretch, runs the same counts several times
// slower.  The calls: spheres and an ellipsoid at the largest heights (the
// sizes at which such faults cost a call 2.6 to 19 times its time).
TEST(KernelDispatch, TheWidestLaneSetTakesTheWork) {
  struct lanes_of {
    cr::kernel kernel;
    int width;
  };
  const lanes_of expected_width[] = {
      {cr::kernel::sse2, 4}, {cr::kernel::avx2, 4}, {cr::kernel::avx512, 8}, {cr::kernel::neon, 4}};
  const call calls[] = {{8000, 1, 1, 1, 0x1.45p+12, 1},
                        {100000000, 0x1p-1, 0x1p+0, 0x1p+1, 0x1.77p+11, 0x1p+0},
                        {100000000, 0x1p-1, 0x1p+0, 0x1p+1, 0x1.d4cp+14, 0x1p+0},
                        {6000, 1, 1.3, 0.7, 2500, 1}};
  for (const call& c : calls) {
    const int64_t expected = run_loop_alone(c);
    // Each kernel forced: its blocks, and nothing but its blocks, at its width.
    for (const lanes_of& l : expected_width) {
      bool here = false;
      for (const cr::kernel k : cr::kernels_available()) here = here || k == l.kernel;
      if (!here) continue;
      cr::lane_work work{};
      cr::testing_method forced = cr::every_stretch_forced(l.kernel);
      forced.lanes = &work;
      ASSERT_EQ(count_with(forced, c), expected) << describe(c) << " by " << cr::kernel_name(l.kernel);
      const int k = static_cast<int>(l.kernel);
      ASSERT_GT(work.blocks[k], 0u) << describe(c) << ": no block by " << cr::kernel_name(l.kernel);
      EXPECT_EQ(work.widths[k], 1u << l.width)
          << describe(c) << ": blocks of other widths than " << l.width << " by " << cr::kernel_name(l.kernel);
      for (int other = 0; other < 6; ++other)
        if (other != k) EXPECT_EQ(work.blocks[other], 0u) << describe(c) << ": a block by another kernel";
      // Most blocks whole: a partial block only where a phase ends.
      EXPECT_GT(work.units[k], work.blocks[k] * uint64_t(l.width) * 9 / 10)
          << describe(c) << ": " << work.units[k] << " units in " << work.blocks[k] << " blocks of " << l.width;
      EXPECT_LE(work.units[k], work.blocks[k] * uint64_t(l.width)) << describe(c);
      EXPECT_EQ(work.cpu_asks, 0u) << describe(c) << ": a forced kernel asked the CPU";
    }
    // The product's knobs: one question to the CPU, and the widest lane set
    // takes nearly every unit.
    cr::lane_work work{};
    cr::testing_method product;
    product.lanes = &work;
    ASSERT_EQ(count_with(product, c), expected) << describe(c);
    uint64_t all_units = 0;
    for (const uint64_t u : work.units) all_units += u;
    ASSERT_GT(all_units, 4 * uint64_t(cr::product_policy::avx2_after_units())) << describe(c) << ": too small a call";
    EXPECT_LE(work.cpu_asks, 1u) << describe(c) << ": the call asked the CPU " << work.cpu_asks << " times";
    const cr::kernel first = cr::kernels_available().kernels[0];
    const cr::kernel widest = cr::avx512_available() ? cr::kernel::avx512 : cr::avx2_available() ? cr::kernel::avx2 : first;
    if (widest != first) EXPECT_EQ(work.cpu_asks, 1u) << describe(c) << ": never asked the CPU";
    EXPECT_GT(work.units[static_cast<int>(widest)], all_units * 9 / 10)
        << describe(c) << ": " << work.units[static_cast<int>(widest)] << " of " << all_units << " units by "
        << cr::kernel_name(widest);
  }
}

// The work counted by kind (policy's enum work) agrees with the counters of
// exact tests and units, whatever the path: every exact test counts as one
// kind (the reaches and corners apart, which the entry counts on its own),
// every unit makes its two tests, a unit falls back at most once, a lane
// placed one by one is a unit, a run comes with its search for its end, and
// a call with a row begins it, and the stretches are the kernels' calls.
TEST(KernelDispatch, TheWorkByKindAddsUp) {
  std::vector<call> calls = {{1000, 1, 1, 1, 1000 / 1.8, 1}, {4000, 1, 0.999, 0.996, 0.58 * 4000, 1}};
  calls.push_back({4000, 1, 1, 0.6, 1500, 1});         // a mirrored square floor
  calls.push_back({2147483647, 1, 1, 1, 1.3098e6, 1});  // saturation passes
  calls.push_back({12, 1, 1.3, 0.7, 9, 1});              // the run loop alone
  // Just below INT64_MAX: the passes leave the count to the rows, and the
  // test-only check of the saturation bounds runs the same passes again
  // after it, as many tests as the call's own, none of them counted by kind.
  const call checked_after{1073758596, 0x1.0001061p+31, 1, 0.5, 0x1.1de6ea7d6fcc4p+31, 1};
  calls.push_back(checked_after);
  for (const call& c : calls)
    for (const bool skewed : {false, true}) {
      const bool checked = c.max_shell == checked_after.max_shell;
      cr::testing_method m;
      if (skewed) m.skew = 1;  // every estimate one off: the fallbacks run
      uint64_t by_kind[static_cast<int>(cr::work::kinds)] = {};
      m.work_done = by_kind;
      // Every stretch a wide one where the CPU has AVX2, but the first, which
      // runs before the switch: the stretches by kind are the kernels' calls,
      // counted apart.
      uint64_t wide_stretches = 0;
      m.avx2_after_units = 0;
      m.avx2_stretches = &wide_stretches;
      uint64_t tests = 0, levels = 0, columns = 0;
      count_with(m, c, &tests, &levels, &columns);
      struct {
        uint64_t tests, estimated;
        uint64_t units() const { return estimated; }
      } w{tests, levels + columns};
      auto of = [&](cr::work k) { return by_kind[static_cast<int>(k)]; };
      const std::string what = describe(c) + (skewed ? ", every estimate one off" : "");
      ASSERT_GE(w.tests, of(cr::work::loop_tests) + of(cr::work::unit_tests) + of(cr::work::fallback_tests) +
                             of(cr::work::pass_tests))
          << what << ": more tests by kind than tests";
      EXPECT_LE(w.tests - of(cr::work::loop_tests) - of(cr::work::unit_tests) - of(cr::work::fallback_tests) -
                    of(cr::work::pass_tests),
                of(cr::work::entry_tests) + (checked ? of(cr::work::pass_tests) : 0))
          << what << ": tests of no kind but the entry's" << (checked ? " and the check's passes" : "");
      if (checked) {
        EXPECT_GT(of(cr::work::pass_tests), 0u) << what << ": no pass ran";
        EXPECT_GE(w.tests - of(cr::work::loop_tests) - of(cr::work::unit_tests) - of(cr::work::fallback_tests) -
                      of(cr::work::pass_tests),
                  of(cr::work::pass_tests))
            << what << ": the check's passes counted as the call's work";
        EXPECT_GT(of(cr::work::rows), 0u) << what << ": the passes decided";
      }
      EXPECT_EQ(of(cr::work::units), w.units()) << what;
      EXPECT_EQ(of(cr::work::unit_tests), 2 * w.units()) << what;
      EXPECT_LE(of(cr::work::fallbacks), of(cr::work::units)) << what;
      EXPECT_LE(of(cr::work::slow_lanes), of(cr::work::units)) << what;
      EXPECT_LE(of(cr::work::runs), of(cr::work::loop_searches)) << what;
      EXPECT_LE(of(cr::work::stretches), of(cr::work::loop_searches)) << what;
      EXPECT_GT(of(cr::work::rows) + of(cr::work::passes), 0u) << what;
      if (cr::avx2_available() && of(cr::work::stretches) > 0)
        EXPECT_EQ(of(cr::work::stretches), wide_stretches + 1) << what << ": stretches by kind and kernel calls differ";
      if (skewed && w.units() > 0) EXPECT_GT(of(cr::work::fallbacks), 0u) << what << ": no fallback ran";
      if (!skewed && of(cr::work::passes) == 0) EXPECT_EQ(of(cr::work::pass_searches), 0u) << what;
    }
}

}  // namespace
