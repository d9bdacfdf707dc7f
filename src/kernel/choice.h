// SPDX-License-Identifier: MIT
// The kernels this architecture has, and the choice among them.
//
// A set of kernels provides:
//   any              whether there is a kernel at all; without one the run
//                    loop counts alone (the method before the kernels);
//   first            the kernel a call with the automatic choice starts with;
//   asks             whether such a call asks, once its work is large
//                    (policy.h), for a wider kernel;
//   widest()         the widest kernel the CPU and the policy allow, which
//                    such a call then takes (first, where there is none);
//   has(k), on_this_cpu(k)   whether the architecture has kernel k, and
//                    whether this CPU can run it (the tests' list);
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
// SSE2, the baseline of every x86-64 CPU; AVX2 and AVX-512 where the CPU has
// them (platform/cpu_features.h).
struct kernels_here {
  static constexpr bool any = true, asks = true;
  static constexpr kernel first = kernel::sse2;
  static kernel widest() noexcept {
    policy::asked_cpu();  // the test-only build counts them: at most once a call
    // The kernel of each lane-set width, as cpu_features.h numbers them.
    constexpr kernel of_lanes[3] = {kernel::sse2, kernel::avx2, kernel::avx512};
    return of_lanes[allowed_lanes(cpu_widest_lanes(), policy::refuses_avx2(), policy::refuses_avx512())];
  }
  static constexpr bool has(kernel k) noexcept {
    return k == kernel::sse2 || k == kernel::avx2 || k == kernel::avx512;
  }
  static bool on_this_cpu(kernel k) noexcept {
    return k == kernel::avx512 ? cpu_has_avx512() : k == kernel::avx2 ? cpu_has_avx2() : has(k);
  }
  template <bool z_is_row>
  static stretch take(kernel k, const cut_row& r, int64_t j0, int64_t k0) noexcept {
    return k == kernel::avx512 ? avx512_cut_stretch<z_is_row>(r, j0, k0)
           : k == kernel::avx2 ? avx2_cut_stretch<z_is_row>(r, j0, k0)
                               : sse2_cut_stretch<z_is_row>(r, j0, k0);
  }
};
#elif defined(__aarch64__)
// NEON (Advanced SIMD), part of every AArch64 CPU: nothing to choose.
struct kernels_here {
  static constexpr bool any = true, asks = false;
  static constexpr kernel first = kernel::neon;
  static kernel widest() noexcept { return first; }
  static constexpr bool has(kernel k) noexcept { return k == kernel::neon; }
  static bool on_this_cpu(kernel k) noexcept { return has(k); }
  template <bool z_is_row>
  static stretch take(kernel, const cut_row& r, int64_t j0, int64_t k0) noexcept {
    return neon_cut_stretch<z_is_row>(r, j0, k0);
  }
};
#else
// No lane set: the run loop counts alone.
struct kernels_here {
  static constexpr bool any = false, asks = false;
  static constexpr kernel first = kernel::run_loop_alone;
  static kernel widest() noexcept { return first; }
  static constexpr bool has(kernel) noexcept { return false; }
  static bool on_this_cpu(kernel) noexcept { return false; }
  template <bool z_is_row>
  static stretch take(kernel, const cut_row& r, int64_t j0, int64_t k0) noexcept;  // never called
};
#endif

}  // namespace
}  // namespace count_reflections_detail

#endif
