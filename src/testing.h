// SPDX-License-Identifier: MIT
// The test-only entry points of the fast count (testing.cpp), built into
// the test-only library (the library's sources compiled with
// COUNT_REFLECTIONS_TESTING, which selects policy.h's testing_policy),
// never into the shipped shared object.
#ifndef COUNT_REFLECTIONS_TESTING_H
#define COUNT_REFLECTIONS_TESTING_H

#include <stdint.h>

namespace count_reflections_detail {

enum testing_kernel : int {
  testing_kernel_run_loop_alone = 0,  // no kernel: the method before the kernels
  testing_kernel_sse2 = 1,
  testing_kernel_avx2 = 2,            // only where avx2_available()
  testing_kernel_automatic = 3,       // as the product chooses
};

struct testing_method {
  int kernel = testing_kernel_automatic;
  int64_t crossover = -1;       // -1: the product's crossover (a lower one also opens the call-size gate)
  int64_t skew = 0;             // added to the product's skew of every estimate: forces the fallbacks
  int64_t call_size = -1;       // -1: the product's (or 0, with a lower crossover)
  int64_t avx2_after_units = -1;  // -1: the product's; lower, so that the automatic switch runs
  int64_t streak_limit = 0;     // 0: the product's; lower, so that streaks flush
  bool rescale = true;          // false: subnormal weights stay subnormal (true: as the product does)
  bool refuse_avx2 = false;     // true: the automatic choice plays a CPU without AVX2 (false: as the product does)
  uint64_t* tests = nullptr;    // if set, incremented by each exact test
  uint64_t* levels = nullptr;   // if set, incremented by each level a kernel estimates
  uint64_t* columns = nullptr;  // if set, incremented by each column a kernel estimates
  uint64_t* avx2_stretches = nullptr;  // if set, incremented by each stretch the AVX2 kernel takes
};

// The count with the knobs of `how`, in the IEEE default environment as the
// exported function computes it.  Aborts, with the fact, if an invariant of
// the method's proof fails.
int64_t count_with(const testing_method& how, int32_t max_shell, double scale_x, double scale_y,
                   double scale_z, double radius, double radius_scale) noexcept;

bool avx2_available() noexcept;

}  // namespace count_reflections_detail

#endif
