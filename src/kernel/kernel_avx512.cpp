// SPDX-License-Identifier: MIT
// The cut-stretch kernel built for AVX-512 (AVX-512F and AVX-512VL), as
// kernel_avx2.cpp is for AVX2 and for the same reasons: the system headers
// first, as they are, then the target set for the rest of the unit, so that
// the kernel templates and all they use are compiled under it.  The only
// functions here with external linkage are the two below, which run only
// after cpu_features.h has found AVX-512 usable; every other function of
// the library's headers has internal linkage, so no copy of one compiled
// for AVX-512 can stand in for baseline code.  Empty on every architecture
// but x86-64 (kernel/choice.h).
#if defined(__x86_64__)
#include <emmintrin.h>
#include <immintrin.h>
#include <stdint.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512vl"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512vl")
// GCC 12's AVX-512 intrinsics pass _mm512_undefined_pd() as the unused
// merge operand of their masked forms, which -Wuninitialized takes for a
// read of an uninitialized value.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "kernel/kernels.h"

#include "kernel/cut_stretch.h"
#include "kernel/lanes_avx512.h"

namespace count_reflections_detail {

template <bool z_is_row>
stretch avx512_cut_stretch(const cut_row& r, int64_t j0, int64_t k0) noexcept {
  policy::stretched_with_avx2();    // the test-only build counts the stretches past the switch,
  policy::stretched_with_avx512();  // and those of this kernel
  return cut_stretch<avx512_lanes, z_is_row>(r, j0, k0);
}

template stretch avx512_cut_stretch<false>(const cut_row&, int64_t, int64_t) noexcept;
template stretch avx512_cut_stretch<true>(const cut_row&, int64_t, int64_t) noexcept;

}  // namespace count_reflections_detail

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC diagnostic pop
#pragma GCC pop_options
#endif

#endif
