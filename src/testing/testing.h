// SPDX-License-Identifier: MIT
// The test-only entry points of the fast count (testing.cpp), built into
// the test-only library (the library's sources compiled with
// COUNT_REFLECTIONS_TESTING, which selects policy.h's testing_policy),
// never into the shipped shared object.  The knobs a test sets are
// policy.h's testing_method, and the kernels policy.h's enum kernel.
#ifndef COUNT_REFLECTIONS_TESTING_H
#define COUNT_REFLECTIONS_TESTING_H

#include <stdint.h>

#include "policy.h"

#ifdef COUNT_REFLECTIONS_TESTING
namespace count_reflections_detail {

// Every stretch of every call to kernel `forced`: no crossover, no call too
// small, no stretch too short; every other knob as the product has it.
constexpr testing_method every_stretch_forced(kernel forced) noexcept {
  testing_method how;
  how.choice = forced;
  how.crossover = 0;
  how.call_size = 0;
  how.shortest_stretch = 1;
  return how;
}

// The count with the knobs of `how`, in the IEEE default environment as the
// exported function computes it.  Aborts, with the fact, if an invariant of
// the method's proof fails.
int64_t count_with(const testing_method& how, int32_t max_shell, double scale_x, double scale_y,
                   double scale_z, double radius, double radius_scale) noexcept;

bool avx2_available() noexcept;

// Whether this CPU (and its OS) can run the AVX-512 kernel.
bool avx512_available() noexcept;

}  // namespace count_reflections_detail
#endif

#endif
