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

}  // namespace
