// SPDX-License-Identifier: MIT
// x86-64: doubles in SSE registers, the environment in MXCSR, and the CPU's
// features read with cpuid and xgetbv.  Chosen by platform/architecture.h.
#ifndef COUNT_REFLECTIONS_PLATFORM_X86_64_H
#define COUNT_REFLECTIONS_PLATFORM_X86_64_H

// The x87 unit evaluates in extended precision; SSE2 doubles round every
// operation to binary64.  The x86-64 ABI passes doubles in SSE registers,
// but -mfpmath=387 would still compute on the x87 stack.
#if !defined(__SSE2_MATH__)
#error "count_reflections is built for x86-64 with SSE2 doubles (not -mfpmath=387)"
#endif

#include <emmintrin.h>
#include <stdint.h>

#include "platform/cpu_features.h"

// An SSE or AVX register: double, __m128d, __m256d.
#define COUNT_REFLECTIONS_FP_REGISTER "x"

namespace count_reflections_detail {

// The caller's MXCSR.  The library computes only in SSE registers (the
// build requires SSE2 doubles, and nothing here uses the x87 unit), so
// MXCSR is the whole of the environment it depends on.
using fp_control = uint32_t;

namespace {  // internal linkage: see method/ellipsoid.h

// Round to nearest, all six exceptions masked, FTZ and DAZ off, no flags.
constexpr uint32_t ieee_default_mxcsr = 0x1F80;

// Saves the caller's word and makes the IEEE default the environment (see
// fp_environment.h for why the five reals pass through both statements).
inline fp_control enter_ieee_default(double& a, double& b, double& c, double& d, double& e) noexcept {
  uint32_t caller;
  __asm__ volatile("stmxcsr %0" : "=m"(caller), "+x"(a), "+x"(b), "+x"(c), "+x"(d), "+x"(e));
  const uint32_t word = ieee_default_mxcsr;
  __asm__ volatile("ldmxcsr %5" : "+x"(a), "+x"(b), "+x"(c), "+x"(d), "+x"(e) : "m"(word) : "memory");
  return caller;
}

// Restores the caller's word, after all the work that produces the count.
inline int64_t leave_to_caller(fp_control word, int64_t count) noexcept {
  __asm__ volatile("ldmxcsr %1" : "+r"(count) : "m"(word) : "memory");
  return count;
}

// This CPU, for cpu_features.h's decision.  Each cpuid can cost
// microseconds under a hypervisor, so a call asks only when its work is
// large (see count/run_loop.h).
struct this_cpu {
  static uint32_t leaf1_ecx() noexcept {
    uint32_t a, b, c, d;
    __asm__ volatile("cpuid" : "=a"(a), "=b"(b), "=c"(c), "=d"(d) : "a"(1u), "c"(0u));
    return c;
  }
  static uint32_t xcr0() noexcept {
    uint32_t low, high;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0u));
    return low;
  }
  static uint32_t leaf7_ebx() noexcept {
    uint32_t a, b, c, d;
    __asm__ volatile("cpuid" : "=a"(a), "=b"(b), "=c"(c), "=d"(d) : "a"(7u), "c"(0u));
    return b;
  }
};

inline bool cpu_has_avx2() noexcept { return avx2_usable(read_cpu_words(this_cpu{})); }
inline bool cpu_has_avx512() noexcept { return avx512_usable(read_cpu_words(this_cpu{})); }
inline int cpu_widest_lanes() noexcept { return widest_lanes(read_cpu_words(this_cpu{})); }

// The correctly rounded square root of x: the instruction, not libm (which
// a call of sqrt would reach for a negative x, to set errno).
inline double square_root(double x) noexcept {
  return _mm_cvtsd_f64(_mm_sqrt_sd(_mm_setzero_pd(), _mm_set_sd(x)));
}

}  // namespace
}  // namespace count_reflections_detail

#endif
