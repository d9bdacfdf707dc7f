// SPDX-License-Identifier: MIT
// The kernels this architecture has, and the choice among them.
//
// A set of kernels provides:
//   any              whether there is a kernel at all; without one the run
//                    loop counts alone (the method before the kernels);
//   first            the kernel a call with the automatic choice starts with;
//   asks             whether such a call asks, once its work is large
//                    (policy.h), for a wider kernel;
//   wider_kernel, wider_on_this_cpu()   that kernel, and whether it may run;
//   take<z_is_row>(k, row, j0, k0)      the stretch, by kernel k.
//
// Adding an instruction set takes a lane set (lanes_*.h), a unit that
// builds the kernel over it (kernel_*.cpp, declared in kernels.h), and its
// set here.
#ifndef COUNT_REFLECTIONS_KERNEL_CHOICE_H
#define COUNT_REFLECTIONS_KERNEL_CHOICE_H

#include <stdint.h>

#include "kernel/cut_row.h"
#include "kernel/kernels.h"
#include "platform/architecture.h"
#include "policy.h"

namespace count_reflections_detail {
namespace {  // internal linkage: see method/ellipsoid.h

#if defined(__x86_64__)
// SSE2, the baseline of every x86-64 CPU; AVX2 where the CPU has it
// (platform/cpu_features.h).
struct kernels_here {
  static constexpr bool any = true, asks = true;
  static constexpr kernel first = kernel::sse2, wider_kernel = kernel::avx2;
  static bool wider_on_this_cpu() noexcept { return cpu_has_avx2(); }
  template <bool z_is_row>
  static stretch take(kernel k, const cut_row& r, int64_t j0, int64_t k0) noexcept {
    return k == kernel::avx2 ? avx2_cut_stretch<z_is_row>(r, j0, k0) : sse2_cut_stretch<z_is_row>(r, j0, k0);
  }
};
#elif defined(__aarch64__)
// NEON (Advanced SIMD), part of every AArch64 CPU: nothing to choose.
struct kernels_here {
  static constexpr bool any = true, asks = false;
  static constexpr kernel first = kernel::neon, wider_kernel = kernel::neon;
  static bool wider_on_this_cpu() noexcept { return false; }
  template <bool z_is_row>
  static stretch take(kernel, const cut_row& r, int64_t j0, int64_t k0) noexcept {
    return neon_cut_stretch<z_is_row>(r, j0, k0);
  }
};
#else
// No lane set: the run loop counts alone.
struct kernels_here {
  static constexpr bool any = false, asks = false;
  static constexpr kernel first = kernel::run_loop_alone, wider_kernel = kernel::run_loop_alone;
  static bool wider_on_this_cpu() noexcept { return false; }
  template <bool z_is_row>
  static stretch take(kernel, const cut_row& r, int64_t j0, int64_t k0) noexcept;  // never called
};
#endif

// The wider kernel, if this call may use it; else the first.
inline kernel wider_or_first() noexcept {
  return !policy::refuses_avx2() && kernels_here::wider_on_this_cpu() ? kernels_here::wider_kernel
                                                                      : kernels_here::first;
}

}  // namespace
}  // namespace count_reflections_detail

#endif
