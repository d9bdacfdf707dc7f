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

// Aborts, naming the kind, the call and the bound, if the work done[k] of
// any kind k passes the header's bound on it for these arguments and the
// knobs of `how` (count_reflections_work_items_as: the geometry's claims
// only where the knobs shape the work as the shipped library's do,
// shapes_work_as_shipped).  count_with checks every call with it.
void check_work_items(const uint64_t (&done)[static_cast<int>(work::kinds)], int32_t max_shell, double scale_x,
                      double scale_y, double scale_z, double radius, double radius_scale,
                      const testing_method& how = testing_method{}) noexcept;
bool shapes_work_as_shipped(const testing_method& how) noexcept;

// A kind's name, as the check prints it.
const char* work_name(work kind) noexcept;

bool avx2_available() noexcept;

// Whether this CPU (and its OS) can run the AVX-512 kernel.
bool avx512_available() noexcept;

// The kernels this machine can run, the first a call starts with first:
// SSE2 and (where the CPU has them) AVX2 and AVX-512 on x86-64, NEON on
// AArch64, none elsewhere.  Each can be forced with testing_method::choice.
struct kernel_list {
  kernel kernels[3];
  int size;
  const kernel* begin() const noexcept { return kernels; }
  const kernel* end() const noexcept { return kernels + size; }
};
kernel_list kernels_available() noexcept;

// The stretch of row r from the cut column j0 with limit k0, by kernel k
// (one of kernels_available()).  The types are kernel/cut_row.h's, which a
// caller includes.
struct cut_row;
struct stretch;
stretch cut_stretch_by(kernel k, bool z_is_row, const cut_row& r, int64_t j0, int64_t k0) noexcept;

// The kernel's name, as the tests print it.
const char* kernel_name(kernel k) noexcept;

}  // namespace count_reflections_detail
#endif

#endif
